#include "engine/BuiltinNodeList.h"

#include "core/Logger.h"
#include "engine/EventNodeTypes.h"
#include "engine/FlowControlNodeTypes.h"
#include "engine/NodeRegistry.h"
#include "engine/SessionStateNodeTypes.h"

std::vector<BuiltinNodeEntry> EngineNodeEntries()
{
    return {
        MakeBuiltinNodeEntry<BranchNodeType>("Branch"),
        MakeBuiltinNodeEntry<SequenceNodeType>("Sequence"),
        MakeBuiltinNodeEntry<ButtonEventNodeType>("ButtonEvent"),
        MakeBuiltinNodeEntry<CronEventNodeType>("CronEvent"),
        MakeBuiltinNodeEntry<MCPTriggeredEventNodeType>("MCPTriggered"),
        MakeBuiltinNodeEntry<OpenAITriggeredEventNodeType>("OpenAITriggered"),
        MakeBuiltinNodeEntry<SessionStateSetNodeType>("SessionStateSet"),
        MakeBuiltinNodeEntry<SessionStateGetNodeType>("SessionStateGet"),
        MakeBuiltinNodeEntry<SessionStateDelNodeType>("SessionStateDel"),
        MakeBuiltinNodeEntry<TriggerFlowNodeType>("TriggerFlow"),
        MakeBuiltinNodeEntry<SuccessNodeType>("Success"),
        MakeBuiltinNodeEntry<FailedNodeType>("Failed"),
    };
}

void RegisterBuiltinNodeList(NodeRegistry& registry, const std::vector<BuiltinNodeEntry>& entries)
{
    for (const BuiltinNodeEntry& entry : entries)
        entry.createDefinition(registry);
    for (const BuiltinNodeEntry& entry : entries)
        registry.RegisterExecutionHandlerFactory(entry.typeId, entry.createHandler);
    Logger::Instance().Debug("Builtin node definitions and handlers registered");
}
