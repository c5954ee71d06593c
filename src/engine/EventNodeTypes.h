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
    bool AnnouncesTrigger() const override { return m_Announced; }

protected:
    // flowEntry: ExecuteFlow may begin here; announced: the executor logs the trigger line.
    EventNodeType(NodeDefinition definition, std::string firedLine, bool flowEntry, bool announced);

private:
    std::string m_FiredLine;
    bool m_FlowEntry;
    bool m_Announced;
};

class ButtonEventNodeType : public EventNodeType
{
public:
    ButtonEventNodeType();
    ~ButtonEventNodeType() override = default;
    static NodeDefinition Definition();
    static void CreateDefinition(NodeRegistry& registry) { RegisterDefinitionOf<ButtonEventNodeType>(registry); }
};

class CronEventNodeType : public EventNodeType
{
public:
    CronEventNodeType();
    ~CronEventNodeType() override = default;
    static NodeDefinition Definition();
    static void CreateDefinition(NodeRegistry& registry) { RegisterDefinitionOf<CronEventNodeType>(registry); }
};

class MCPTriggeredEventNodeType : public EventNodeType
{
public:
    MCPTriggeredEventNodeType();
    ~MCPTriggeredEventNodeType() override = default;
    static NodeDefinition Definition();
    static void CreateDefinition(NodeRegistry& registry) { RegisterDefinitionOf<MCPTriggeredEventNodeType>(registry); }
};

// Its data pins are the parameters and results of the function the assistant offers the model.
class OpenAITriggeredEventNodeType : public EventNodeType
{
public:
    OpenAITriggeredEventNodeType();
    ~OpenAITriggeredEventNodeType() override = default;
    static NodeDefinition Definition();
    static void CreateDefinition(NodeRegistry& registry) { RegisterDefinitionOf<OpenAITriggeredEventNodeType>(registry); }
};

// The entry point of a headless run from the command line.
class TriggerFlowNodeType : public EventNodeType
{
public:
    TriggerFlowNodeType();
    ~TriggerFlowNodeType() override = default;
    static NodeDefinition Definition();
    static void CreateDefinition(NodeRegistry& registry) { RegisterDefinitionOf<TriggerFlowNodeType>(registry); }
};
