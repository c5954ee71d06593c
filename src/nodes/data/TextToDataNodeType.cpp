/*
 * Runs one format's conversion from an input text to JSON text on "Data". Execute checks for empty
 * text, calls the format's convert function, and publishes the result only when that returns true.
 */
#include "nodes/data/TextToDataNodeType.h"

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"

bool TextToDataNodeType::Execute(const NodeExecutionContext& context)
{
    const auto fail = [&](const std::string& message) {
        context.SetOutput("Data", "");
        return Fail(context, message);
    };
    const std::string text = context.GetInput(m_InputPin, "");
    if (text.empty())
        return fail(m_EmptyMessage);
    std::string json;
    // A conversion can fail by returning false or by throwing; both end in fail.
    try
    {
        std::string problem;
        if (!m_Format.convert(text, json, problem))
            return fail(problem);
    }
    catch (const std::exception& exception)
    {
        return fail(std::string("Error: ") + exception.what());
    }
    Logger::Instance().LogFlow(LogLevelDebug, GetDefinition().type + ": Successfully parsed " + m_Format.name);
    context.SetOutput("Data", json);
    OutputBoolean(context, "Success", true);
    return true;
}
