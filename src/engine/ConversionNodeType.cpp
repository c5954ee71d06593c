/*
 * Lets a subclass's Convert do the work and keeps its failures inside the node, so a run goes on
 * with the fallback.
 */
#include "engine/ConversionNodeType.h"

#include <exception>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"

bool ConversionNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string& type = GetDefinition().type;
    const std::string input = context.GetInput("Input", InputDefault());

    std::string output;
    bool converted = false;
    try
    {
        // A std::exception thrown here, as std::stoi does on bad text, counts the same as
        // returning false.
        converted = Convert(input, output);
    }
    catch (const std::exception&)
    {
        converted = false;
    }
    if (!converted)
    {
        // Overwrites any partial text a failed Convert left.
        output = Fallback();
        Logger::Instance().LogFlow(LogLevelWarn, type + ": Invalid value '" + input + "', defaulting to " + output);
    }
    context.SetOutput("Output", output);
    Logger::Instance().LogFlow(LogLevelDebug, type + " resolved value: " + output);
    return true;
}
