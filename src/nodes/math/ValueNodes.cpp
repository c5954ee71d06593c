/*
 * Brings a node's own or linked value into one text form and puts it on "Output". The Float and
 * Integer types share a single Execute and supply only Canonical, which reads and rewrites the
 * text, and Default. A number that does not read costs a warning but does not fail the node: the
 * default goes out and the run continues.
 */
#include "nodes/math/ValueNodes.h"

#include <exception>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"

NodeDefinition BooleanNodeType::Definition()
{
    return {.type = "Boolean",
            .name = "Boolean",
            .category = "Data",
            .inputs = {{.name = "Input",
                        .type = "boolean",
                        .editor = PinEditor::CheckBox,
                        .property = "value",
                        .defaultValue = "false",
                        .fieldId = "BooleanInput"}},
            .outputs = {{"Output", "boolean"}},
            .color = {200, 200, 150}};
}

// The pin's default is the same literal as Default() in the header; change the two together, or
// the editor shows another value than the node falls back to.
NodeDefinition FloatNodeType::Definition()
{
    return {.type = "Float",
            .name = "Float",
            .category = "Data",
            .inputs = {{.name = "Input",
                        .type = "number",
                        .editor = PinEditor::Number,
                        .property = "value",
                        .defaultValue = "0.0",
                        .fieldId = "FloatInput"}},
            .outputs = {{"Output", "number"}},
            .color = {150, 200, 150}};
}

NodeDefinition IntegerNodeType::Definition()
{
    return {.type = "Integer",
            .name = "Integer",
            .category = "Data",
            .inputs = {{.name = "Input",
                        .type = "integer",
                        .editor = PinEditor::Number,
                        .property = "value",
                        .defaultValue = "0",
                        .fieldId = "IntegerInput"}},
            .outputs = {{"Output", "integer"}},
            .color = {150, 200, 150}};
}

bool BooleanNodeType::Execute(const NodeExecutionContext& context)
{
    // GetInput prefers the own property "Input" over this default, so "value" comes second.
    const std::string fallback = OwnProperty(context, "value", OwnProperty(context, "Input", "false"));
    // Parsing and writing again means later nodes get BooleanText's spelling, not the one that
    // came in.
    const std::string output = BooleanText(ParseBoolean(context.GetInput("Input", fallback)));
    context.SetOutput("Output", output);
    Logger::Instance().LogFlow(LogLevelDebug, "Boolean node resolved value: " + output);
    return true;
}

bool NumberValueNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string& name = GetDefinition().name;
    // Keeps the text as it came, because the warning below quotes it.
    std::string text;
    if (!ReadValueNodeInput(context, "output", text))
        text = OwnProperty(context, "value", Default());

    std::string output;
    bool valid = false;
    // A reader that throws counts as one that returned false, so bad text takes the same path
    // either way.
    try
    {
        valid = Canonical(text, output);
    }
    catch (const std::exception&)
    {
        valid = false;
    }
    if (!valid)
    {
        // Overwrites whatever Canonical left in output: a Float node gives "0.0" here, an Integer
        // node "0".
        output = Default();
        Logger::Instance().LogFlow(LogLevelWarn, name + " node: Invalid value '" + text + "', defaulting to " + output);
    }
    context.SetOutput("Output", output);
    Logger::Instance().LogFlow(LogLevelDebug, name + " node resolved value: " + output);
    return true;
}

// Sets output only when the text reads; Execute relies on the return value, not on output being
// empty.
bool FloatNodeType::Canonical(const std::string& text, std::string& output) const
{
    double value = 0.0;
    if (!ReadDouble(text, value))
        return false;
    output = DoubleText(value);
    return true;
}

bool IntegerNodeType::Canonical(const std::string& text, std::string& output) const
{
    int64_t value = 0;
    if (!ReadInteger(text, value))
        return false;
    output = IntegerText(value);
    return true;
}
