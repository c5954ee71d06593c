#include "nodes/data/JsonTextNodeTypes.h"

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"

NodeDefinition IsTextValidJsonNodeType::Definition()
{
    return DescribeNodeType("IsStringValidJson", "Is String Valid JSON", "JSON", {{"Text", "string"}},
                            {{"IsValid", "boolean"}}, {{"In", "execution"}}, {{"Out", "execution"}}, {200, 200, 150});
}

bool IsTextValidJsonNodeType::Execute(const NodeExecutionContext& context)
{
    if (!context.node || !context.sessionState)
        return false;
    const std::string text = context.GetInput("Text", "");
    nlohmann::json parsed;
    std::string error;
    const bool valid = ParseJsonText(text, parsed, error);
    Logger& logger = Logger::Instance();
    if (logger.GetLevel() >= LogLevelDebug)
        logger.LogFlow(LogLevelDebug, "IsStringValidJson: " + text + " = " + BooleanText(valid));
    OutputBoolean(context, "IsValid", valid);
    return true;
}

NodeDefinition JsonToStringNodeType::Definition()
{
    return DescribeNodeType("JsonToString", "JSON to String", "JSON", {{"Data", "json"}},
                            {{"String", "string"}, {"Success", "boolean"}}, {{"In", "execution"}},
                            {{"Out", "execution"}}, {200, 200, 150});
}

bool JsonToStringNodeType::WriteText(const nlohmann::json& value, std::string& text, std::string&) const
{
    text = value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    return true;
}
