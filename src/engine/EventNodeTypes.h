#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"

// The five node types at which a run begins, one per kind of trigger. A trigger hands the event
// node's id to FlowExecutor::ExecuteFromNode; the node only reports that it fired, and the
// executor then follows the links that leave its "Trigger" output.
class EventNodeType : public BuiltinNodeType
{
public:
    bool Execute(const NodeExecutionContext& context) override;
    bool IsFlowEntry() const override { return m_FlowEntry; }

protected:
    // flowEntry: ExecuteFlow may begin here. The fired line is the one line a run logs for the event.
    EventNodeType(NodeDefinition definition, std::string firedLine, bool flowEntry);

private:
    std::string m_FiredLine;
    bool m_FlowEntry;
};

class ButtonEventNodeType : public BuiltinNode<ButtonEventNodeType, EventNodeType>
{
public:
    ButtonEventNodeType();
    static NodeDefinition Definition();
};

class CronEventNodeType : public BuiltinNode<CronEventNodeType, EventNodeType>
{
public:
    CronEventNodeType();
    static NodeDefinition Definition();
};

class MCPTriggeredEventNodeType : public BuiltinNode<MCPTriggeredEventNodeType, EventNodeType>
{
public:
    MCPTriggeredEventNodeType();
    static NodeDefinition Definition();
};

// Its data pins are the parameters and results of the function the assistant offers the model.
class OpenAITriggeredEventNodeType : public BuiltinNode<OpenAITriggeredEventNodeType, EventNodeType>
{
public:
    OpenAITriggeredEventNodeType();
    static NodeDefinition Definition();
};

// The entry point of a headless run from the command line.
class TriggerFlowNodeType : public BuiltinNode<TriggerFlowNodeType, EventNodeType>
{
public:
    TriggerFlowNodeType();
    static NodeDefinition Definition();
};
