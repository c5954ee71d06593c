/*
 * Tests whether a text is JSON, and writes JSON as indented text. The test parses the text and
 * keeps just the verdict, while the writer supplies only the formatting step that
 * DataToTextNodeType declares.
 */
#include "nodes/data/JsonTextNodeTypes.h"

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"

NodeDefinition IsTextValidJsonNodeType::Definition()
{
    return {.type = "IsStringValidJson",
            .name = "Is String Valid JSON",
            .category = "JSON",
            .inputs = {{"Text", "string"}},
            .outputs = {{"IsValid", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {200, 200, 150}};
}

bool IsTextValidJsonNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string text = context.GetInput("Text", "");
    nlohmann::json parsed;
    std::string error;
    const bool valid = ParseJsonText(text, parsed, error);
    Logger& logger = Logger::Instance();
    // The message copies the whole text, so the level is checked before it is built.
    if (logger.GetLevel() >= LogLevelDebug)
        logger.LogFlow(LogLevelDebug, "IsStringValidJson: " + text + " = " + BooleanText(valid));
    OutputBoolean(context, "IsValid", valid);
    // True even for invalid JSON: the verdict travels in IsValid, not in the node's own result.
    return true;
}

NodeDefinition JsonToStringNodeType::Definition()
{
    return {.type = "JsonToString",
            .name = "JSON to String",
            .category = "JSON",
            .inputs = {{"Data", "json"}},
            .outputs = {{"String", "string"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {200, 200, 150}};
}

bool JsonToStringNodeType::WriteText(const nlohmann::json& value, std::string& text, std::string&) const
{
    text = value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    return true;
}
