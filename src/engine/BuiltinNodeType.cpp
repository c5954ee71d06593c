#include "engine/BuiltinNodeType.h"

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"

std::unique_ptr<NodeDefinition> MakeNodeDefinition() { return std::make_unique<NodeDefinition>(); }

bool FailNode(const NodeExecutionContext& context, const std::string& message)
{
    if (context.error)
        *context.error = message;
    Logger::Instance().LogFlow(LogLevelError, message);
    return false;
}

bool BuiltinNodeType::Fail(const NodeExecutionContext& context, const std::string& message) const
{
    if (HasOutput("Success"))
        context.SetOutput("Success", "false");
    return FailNode(context, m_Definition.type + ": " + message);
}

bool BuiltinNodeType::HasOutput(const std::string& pin) const
{
    for (const PinDefinition& output : m_Definition.outputs)
    {
        if (output.name == pin)
            return true;
    }
    return false;
}

std::string BuiltinNodeType::InputOrOwnProperty(const NodeExecutionContext& context, const std::string& pin)
{
    std::string value = context.GetInput(pin, "");
    if (value.empty())
        value = OwnProperty(context, pin);
    return value;
}

std::string BuiltinNodeType::OwnProperty(const NodeExecutionContext& context, const std::string& name,
                                         const std::string& fallback)
{
    auto it = context.node->properties.find(name);
    return it != context.node->properties.end() ? it->second : fallback;
}

std::string BuiltinNodeType::OptionValue(const NodeExecutionContext& context, const std::string& name) const
{
    auto it = context.node->properties.find(name);
    if (it != context.node->properties.end())
        return it->second;
    for (const PinDefinition& option : m_Definition.options)
        if (option.name == name)
            return option.defaultValue;
    return std::string();
}

void BuiltinNodeType::OutputBoolean(const NodeExecutionContext& context, const std::string& pin, bool value)
{
    context.SetOutput(pin, BooleanText(value));
}

void BuiltinNodeType::OutputDouble(const NodeExecutionContext& context, const std::string& pin, double value)
{
    context.SetOutput(pin, DoubleText(value));
}

void BuiltinNodeType::OutputInteger(const NodeExecutionContext& context, const std::string& pin, int64_t value)
{
    context.SetOutput(pin, IntegerText(value));
}

bool BuiltinNodeType::ReadValueNodeInput(const NodeExecutionContext& context, const std::string& sourceProperty,
                                         std::string& value)
{
    const FlowLink* link = context.FirstLinkInto(context.node->id, "Input");
    if (!link)
        return false;

    value.clear();
    const FlowNode* source = context.FindLinkedNode(link, false);
    if (!source)
        return true;
    const std::string key = NodeOutputKey(source->id, "Output");
    if (context.sessionState->Contains(key))
        value = context.sessionState->GetString(key, "");
    else
    {
        auto stored = source->properties.find(sourceProperty);
        if (stored != source->properties.end())
            value = stored->second;
    }
    return true;
}
