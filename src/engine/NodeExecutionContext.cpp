#include "engine/NodeExecutionContext.h"

#include "engine/FlowIndex.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"

std::string NodeExecutionContext::GetInput(const std::string& pinName, const std::string& defaultValue) const
{
    if (!node)
        return defaultValue;

    auto own = node->properties.find(pinName);
    const std::string ownValue = own != node->properties.end() ? own->second : defaultValue;

    // Links are consulted only with both a flow and a session state.
    if (!flow || !sessionState)
        return ownValue;

    // Only the first link into the pin counts, even when its source node is gone.
    const FlowLink* link = FirstLinkInto(node->id, pinName);
    if (!link)
        return ownValue;

    const FlowNode* source = FindLinkedNode(link, false);
    if (!source)
        return ownValue;

    // A published value of another kind reads as empty, not as a fallback: the source did publish.
    const std::string key = NodeOutputKey(source->id, link->fromPin);
    if (sessionState->Contains(key))
        return sessionState->GetString(key, "");

    auto stored = source->properties.find(link->fromPin);
    if (stored != source->properties.end())
        return stored->second;
    return ownValue;
}

void NodeExecutionContext::SetOutput(const std::string& pinName, const std::string& value) const
{
    if (!node || !sessionState)
        return;
    sessionState->SetString(NodeOutputKey(node->id, pinName), value);
    node->properties[pinName] = value;
}

bool NodeExecutionContext::Indexed() const { return index && flow && index->Matches(*flow); }

const FlowLink* NodeExecutionContext::FirstLinkInto(int32_t nodeId, std::string_view pin) const
{
    if (!flow)
        return nullptr;
    if (Indexed())
        return index->FirstLinkInto(*flow, nodeId, pin);
    for (const FlowLink& link : flow->links)
    {
        if (link.toNode == nodeId && link.toPin == pin)
            return &link;
    }
    return nullptr;
}

FlowNode* NodeExecutionContext::FindLinkedNode(const FlowLink* link, bool toSide) const
{
    if (!flow || !link)
        return nullptr;
    const int32_t id = toSide ? link->toNode : link->fromNode;
    return Indexed() ? index->FindNode(*flow, id) : flow->FindNode(id);
}
