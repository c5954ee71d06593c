#include "engine/BaseNodeType.h"

#include <set>
#include <string>

#include "engine/Flow.h"

std::vector<FlowLink*> BaseNodeType::GetExecutionOutputLinks(Flow* flow, int32_t nodeId,
                                                             const NodeDefinition* definition)
{
    std::vector<FlowLink*> result;
    if (!flow || !definition)
        return result;

    std::set<std::string> pinNames;
    for (const PinDefinition& pin : definition->executionOutputs)
        pinNames.insert("exec_out_" + pin.name);

    for (FlowLink& link : flow->links)
    {
        if (link.fromNode == nodeId && pinNames.count(link.fromPin) != 0)
            result.push_back(&link);
    }
    return result;
}
