/*
 * Two nodes that read a text as JSON share one Execute, and differ in their pins and in how they
 * report an empty text. The text goes from the input pin through CompactJsonText, and the compact
 * result goes to the output pin together with Success.
 */
#include "nodes/data/JsonStringNodeTypes.h"

#include "core/JsonCompact.h"
#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"

NodeDefinition LoadJsonStringNodeType::Definition()
{
    return {.type = "LoadJsonString",
            .name = "Load JSON String",
            .category = "JSON",
            .inputs = {{"Json", "string"}},
            .outputs = {{"Data", "json"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {200, 200, 150}};
}

NodeDefinition TextToJsonNodeType::Definition()
{
    // The pin names here must match the "Text" and "Json" the constructor passes on, because
    // Execute looks the pins up by those strings.
    return {.type = "StringToJson",
            .name = "String to JSON",
            .category = "JSON",
            .inputs = {{"Text", "string"}},
            .outputs = {{"Json", "json"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {200, 200, 150}};
}

bool JsonTextReaderNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string text = context.GetInput(m_InputPin, "");
    if (text.empty() && m_EmptyMessage)
    {
        context.SetOutput(m_OutputPin, "");
        return Fail(context, m_EmptyMessage);
    }
    std::string data;
    std::string error;
    // The parser's errors include a number beyond a double's range (1e400).
    if (!CompactJsonText(text, data, error))
    {
        // The pin gets "" rather than data, so nothing the parse may have left there is passed on.
        context.SetOutput(m_OutputPin, "");
        return Fail(context, "Invalid JSON: " + error);
    }
    Logger::Instance().LogFlow(LogLevelDebug, GetDefinition().type + ": Successfully parsed JSON");
    // For example, { "b": 1, "a": 2 } leaves as {"a":2,"b":1}.
    context.SetOutput(m_OutputPin, data);
    OutputBoolean(context, "Success", true);
    return true;
}
