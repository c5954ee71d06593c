/*
 * Parses the "Data" input as JSON and hands the value to the derived node's WriteText, which makes
 * the text. The outputs are set only after both steps succeed, so a writer that fails or throws
 * halfway cannot leave partial text in "String".
 */
#include "nodes/data/DataToTextNodeType.h"

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"

bool DataToTextNodeType::Execute(const NodeExecutionContext& context)
{
    const auto fail = [&](const std::string& message) {
        Fail(context, message);
        context.SetOutput("String", "");
        return false;
    };
    const std::string data = context.GetInput("Data", "");
    // Checked before parsing, so empty input gets this message without the parse error prefix.
    if (data.empty())
        return fail("Data is required");

    std::string text;
    try
    {
        nlohmann::json value;
        std::string problem;
        if (!ParseJsonText(data, value, problem))
            return fail(ParseErrorPrefix() + problem);
        if (!WriteText(value, text, problem))
            return fail(problem);
    }
    catch (const std::exception& error)
    {
        return fail(std::string("Error: ") + error.what());
    }

    Logger::Instance().LogFlow(LogLevelDebug, GetDefinition().type + ": Successfully converted to " + TextName());
    context.SetOutput("String", text);
    context.SetOutput("Success", "true");
    return true;
}
