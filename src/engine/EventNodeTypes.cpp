#include "engine/EventNodeTypes.h"

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"

namespace
{
const PinDefinition kTrigger{"Trigger", "execution"};
}

NodeDefinition ButtonEventNodeType::Definition()
{
    return DescribeNodeType("ButtonEvent", "Button Event", "Events", {}, {}, {}, {kTrigger}, {200, 100, 100});
}

NodeDefinition CronEventNodeType::Definition()
{
    return DescribeNodeType("CronEvent", "Cron Event", "Events", {{"CronExpression", "string"}}, {}, {}, {kTrigger},
                            {200, 150, 100});
}

NodeDefinition MCPTriggeredEventNodeType::Definition()
{
    return DescribeNodeType("MCPTriggered", "MCP Triggered", "Events", {}, {}, {}, {kTrigger}, {100, 200, 100});
}

NodeDefinition OpenAITriggeredEventNodeType::Definition()
{
    return DescribeNodeType("OpenAITriggered", "OpenAI Triggered", "Events",
                            {{"Input", "string"}, {"Data", "json"}, {"Parameters", "json"}},
                            {{"Output", "string"}, {"Result", "json"}}, {}, {kTrigger}, {100, 150, 200});
}

NodeDefinition TriggerFlowNodeType::Definition()
{
    return DescribeNodeType("TriggerFlow", "Trigger Flow", "Events", {}, {}, {}, {kTrigger}, {150, 100, 200});
}

EventNodeType::EventNodeType(NodeDefinition definition, std::string firedLine, bool flowEntry, bool announced)
    : BuiltinNodeType(std::move(definition)), m_FiredLine(std::move(firedLine)), m_FlowEntry(flowEntry),
      m_Announced(announced)
{
}

bool EventNodeType::Execute(const NodeExecutionContext& context)
{
    if (!context.node || !context.flow)
        return false;
    Logger::Instance().LogFlow(LogLevelInfo, m_FiredLine);
    return true;
}

ButtonEventNodeType::ButtonEventNodeType()
    : EventNodeType(Definition(), "ButtonEvent node triggered - following execution links", true, true)
{
}

CronEventNodeType::CronEventNodeType()
    : EventNodeType(Definition(), "CronEvent node triggered - following execution links", true, true)
{
}

MCPTriggeredEventNodeType::MCPTriggeredEventNodeType()
    : EventNodeType(Definition(), "MCPTriggered node triggered - following execution links", true, false)
{
}

OpenAITriggeredEventNodeType::OpenAITriggeredEventNodeType()
    : EventNodeType(Definition(), "OpenAITriggered node triggered - following execution links", false, false)
{
}

TriggerFlowNodeType::TriggerFlowNodeType()
    : EventNodeType(Definition(), "TriggerFlow event node fired - following execution links", false, true)
{
}
