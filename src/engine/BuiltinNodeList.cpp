#include "engine/BuiltinNodeList.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

// Runs at every start of the program over all built-in types: hashed lookups by the ids the
// order and the entries already hold, no copies of them.
std::vector<BuiltinNodeEntry> OrderBuiltinNodeEntries(const std::vector<std::string>& order,
                                                      const std::vector<std::vector<BuiltinNodeEntry>>& families,
                                                      std::vector<std::string>& problems)
{
    std::unordered_set<std::string_view> ordered;
    ordered.reserve(order.size());
    for (const std::string& typeId : order)
    {
        if (!ordered.insert(typeId).second)
            problems.push_back(typeId + " is listed twice in the registration order");
    }

    std::unordered_map<std::string_view, const BuiltinNodeEntry*> offered;
    offered.reserve(order.size());
    std::unordered_set<std::string_view> repeated;
    for (const std::vector<BuiltinNodeEntry>& family : families)
    {
        for (const BuiltinNodeEntry& entry : family)
        {
            if (!offered.emplace(entry.typeId, &entry).second && repeated.insert(entry.typeId).second)
                problems.push_back(entry.typeId + " is offered by more than one family entry");
            if (ordered.count(entry.typeId) == 0)
                problems.push_back(entry.typeId + " has a family entry but no place in the registration order");
        }
    }

    std::vector<BuiltinNodeEntry> entries;
    entries.reserve(offered.size());
    for (const std::string& typeId : order)
    {
        auto found = offered.find(typeId);
        if (found != offered.end() && found->second)
        {
            entries.push_back(*found->second);
            found->second = nullptr; // placed once, however often the order lists it
        }
    }
    return entries;
}

void RegisterBuiltinNodeList(NodeRegistry& registry, const std::vector<BuiltinNodeEntry>& entries)
{
    for (const BuiltinNodeEntry& entry : entries)
        registry.RegisterBuiltinNodeDefinition(entry.typeId, entry.definition);
    for (const BuiltinNodeEntry& entry : entries)
        registry.RegisterExecutionHandlerFactory(entry.typeId, entry.createHandler);
    Logger::Instance().Debug("Builtin node definitions and handlers registered");
}
