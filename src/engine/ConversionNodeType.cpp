#include "engine/ConversionNodeType.h"

#include <exception>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"

bool ConversionNodeType::Execute(const NodeExecutionContext& context)
{
    // Without a flow the input reads its default, and without a session state nothing is stored;
    // the node still converts and logs.
    if (!context.node)
        return false;
    const std::string& type = GetDefinition().type;
    const std::string input = context.GetInput("Input", InputDefault());

    std::string output;
    bool converted = false;
    try
    {
        converted = Convert(input, output);
    }
    catch (const std::exception&)
    {
        converted = false;
    }
    if (!converted)
    {
        output = Fallback();
        Logger::Instance().LogFlow(LogLevelWarn,
                                   type + ": Invalid value '" + input + "', defaulting to " + output);
    }
    context.SetOutput("Output", output);
    Logger::Instance().LogFlow(LogLevelDebug, type + " resolved value: " + output);
    return true;
}
