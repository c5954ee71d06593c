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

bool JsonToStringNodeType::Execute(const NodeExecutionContext& context)
{
    if (!context.node)
        return false;
    const auto fail = [&](const std::string& message) {
        Fail(context, message);
        context.SetOutput("String", "");
        return false;
    };
    const std::string data = context.GetInput("Data", "");
    if (data.empty())
        return fail("Data is required");

    std::string text;
    try
    {
        nlohmann::json value;
        std::string parseError;
        if (!ParseJsonText(data, value, parseError))
            return fail("Invalid JSON: " + parseError);
        text = value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    catch (const std::exception& error)
    {
        return fail(std::string("Error: ") + error.what());
    }

    Logger::Instance().LogFlow(LogLevelDebug, "JsonToString: Successfully converted to JSON string");
    context.SetOutput("String", text);
    context.SetOutput("Success", "true");
    return true;
}
