// Loading a flow with its own node types: apart from the rest of FlowStore, which the node type
// loaders use for their directories and so must not depend on them.

#include "engine/Flow.h"
#include "engine/FlowNodeTypes.h"
#include "engine/FlowStore.h"

std::shared_ptr<Flow> FlowStore::Load(const std::string& id) const
{
    if (!IsValidId(id))
        return nullptr;
    return LoadFile(FileOf(id));
}

std::shared_ptr<Flow> FlowStore::LoadFile(const std::string& file)
{
    std::shared_ptr<Flow> flow = Flow::LoadFromFile(file);
    if (flow)
        flow->ownNodeTypes = FlowNodeTypes::Load(flow->directory);
    return flow;
}
