/*
 * Puts a text on "Output", taken from the input if that supplies one and otherwise from the node's
 * "text" property, then logs a preview of it at debug level. The preview limit applies to the log
 * line alone; the output carries the full text.
 */
#include "nodes/text/TextNode.h"

#include <algorithm>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"

namespace
{
constexpr size_t kPreviewBytes = 100;
}

NodeDefinition TextNodeType::Definition()
{
    return {.type = "String",
            .name = "String",
            .category = "Data",
            .inputs = {{.name = "Input",
                        .type = "string",
                        .editor = PinEditor::Text,
                        .property = "text",
                        .fieldId = "TextInput"}},
            .outputs = {{"Output", "string"}},
            .color = {150, 150, 200}};
}

bool TextNodeType::Execute(const NodeExecutionContext& context)
{
    std::string value;
    // The property is consulted only when the input read reports false, so an empty text that was
    // read successfully stays empty.
    if (!ReadValueNodeInput(context, "Output", value))
        value = OwnProperty(context, "text");
    context.SetOutput("Output", value);

    std::string line = "[String] Output value (length=" + std::to_string(value.size()) + "): ";
    if (value.size() > kPreviewBytes)
        line += std::string(Utf8Prefix(value, kPreviewBytes)) + "...[truncated]";
    else
        line += value;
    // Counted over the whole value, so line breaks and quotes beyond the 100-byte preview are
    // included.
    const auto newlines = std::count(value.begin(), value.end(), '\n');
    const auto quotes = std::count(value.begin(), value.end(), '"');
    if (newlines > 0 || quotes > 0)
        line += " [newlines: " + std::to_string(newlines) + ", quotes: " + std::to_string(quotes) + "]";
    Logger::Instance().LogFlow(LogLevelDebug, line);
    return true;
}
