/*
 * Describes the event nodes and gives them one shared behaviour. Each constructor passes only a
 * log line and an entry flag; BuiltinNode puts the class's own Definition() in front, and
 * EventNodeType keeps all three. Execute then logs the line and succeeds without making an
 * ExecutionChoice, so every link from "Trigger" is followed.
 */
#include "engine/EventNodeTypes.h"

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"

// Static because BuiltinNode calls it to build the base, before the object's own members exist.
NodeDefinition ButtonEventNodeType::Definition()
{
    // The pin is spelled out to carry PinEditor::Button; the other four types use kExecTrigger.
    return {.type = "ButtonEvent",
            .name = "Button Event",
            .category = "Events",
            .executionOutputs = {{.name = "Trigger", .type = kExecutionPinType, .editor = PinEditor::Button}},
            .color = {200, 100, 100}};
}

NodeDefinition CronEventNodeType::Definition()
{
    return {.type = "CronEvent",
            .name = "Cron Event",
            .category = "Events",
            .inputs = {{.name = "CronExpression",
                        .type = "string",
                        .editor = PinEditor::Schedule,
                        .property = "CronExpression"}},
            .executionOutputs = {kExecTrigger},
            .color = {200, 150, 100}};
}

NodeDefinition MCPTriggeredEventNodeType::Definition()
{
    return {.type = "MCPTriggered",
            .name = "MCP Triggered",
            .category = "Events",
            .executionOutputs = {kExecTrigger},
            .color = {100, 200, 100}};
}

NodeDefinition OpenAITriggeredEventNodeType::Definition()
{
    return {.type = "OpenAITriggered",
            .name = "OpenAI Triggered",
            .category = "Events",
            .inputs = {{"Input", "string"}, {"Data", "json"}, {"Parameters", "json"}},
            .outputs = {{"Output", "string"}, {"Result", "json"}},
            .executionOutputs = {kExecTrigger},
            .color = {100, 150, 200}};
}

NodeDefinition TriggerFlowNodeType::Definition()
{
    return {.type = "TriggerFlow",
            .name = "Trigger Flow",
            .category = "Events",
            .executionOutputs = {kExecTrigger},
            .color = {150, 100, 200}};
}

EventNodeType::EventNodeType(NodeDefinition definition, std::string firedLine, bool flowEntry)
    : BuiltinNodeType(std::move(definition)), m_FiredLine(std::move(firedLine)), m_FlowEntry(flowEntry)
{
}

bool EventNodeType::Execute(const NodeExecutionContext& context)
{
    // No output is set here, so values on OpenAITriggered's "Output" and "Result" have to come
    // from elsewhere.
    Logger::Instance().LogFlow(LogLevelInfo, m_FiredLine);
    return true;
}

ButtonEventNodeType::ButtonEventNodeType() : BuiltinNode("ButtonEvent node triggered - following execution links", true)
{
}

CronEventNodeType::CronEventNodeType() : BuiltinNode("CronEvent node triggered - following execution links", true) {}

MCPTriggeredEventNodeType::MCPTriggeredEventNodeType()
    : BuiltinNode("MCPTriggered node triggered - following execution links", true)
{
}

// With false, IsFlowEntry() keeps ExecuteFlow from beginning here; a run has to start from this
// node's id.
OpenAITriggeredEventNodeType::OpenAITriggeredEventNodeType()
    : BuiltinNode("OpenAITriggered node triggered - following execution links", false)
{
}

// Not a flow entry either: beside a ButtonEvent node, only the button qualifies for ExecuteFlow.
TriggerFlowNodeType::TriggerFlowNodeType()
    : BuiltinNode("TriggerFlow event node fired - following execution links", false)
{
}
