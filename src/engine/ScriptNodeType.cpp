#include "engine/ScriptNodeType.h"

#include <filesystem>
#include <map>

#include "core/Logger.h"
#include "engine/FlowExecutor.h"
#include "engine/NodeExecutionContext.h"
#include "engine/ScriptExecutor.h"

bool ScriptNodeType::Execute(const NodeExecutionContext& context)
{
    namespace fs = std::filesystem;
    const NodeDefinition& definition = GetDefinition();
    const FlowNode& node = *context.node;
    Logger& logger = Logger::Instance();
    const std::string flowsDirectory = context.flowsDir ? *context.flowsDir : std::string();
    const std::string cacheDirectory = context.cacheDir ? *context.cacheDir : std::string();

    // The flow's own nodes directory first, then the global one.
    std::error_code error;
    std::string scriptPath;
    if (!context.flow->directory.empty())
    {
        const fs::path local = fs::path(context.flow->directory) / "nodes" / definition.script;
        if (fs::exists(local, error))
            scriptPath = local.string();
    }
    if (scriptPath.empty())
    {
        const fs::path global = fs::path(flowsDirectory) / "nodes" / definition.script;
        if (!fs::exists(global, error))
        {
            logger.LogFlow(LogLevelWarn, "Script file not found for " + node.type + ": " + global.string() +
                                             " - continuing without script");
            return true;
        }
        scriptPath = global.string();
    }

    const auto fail = [&](const std::string& message) {
        if (context.error)
            *context.error = message;
        logger.LogFlow(LogLevelError, "Script execution failed for " + node.type + ": " + message);
        return false;
    };
    if (!context.scriptExecutor)
        return fail("Luau script engine not available: cannot run " + scriptPath);

    // Inputs follow each link to the pin it names, like every other node's inputs.
    std::map<std::string, std::string> inputs;
    for (const PinDefinition& pin : definition.inputs)
        inputs[pin.name] = context.GetInput(pin.name, "");

    std::map<std::string, std::string> outputs;
    context.scriptExecutor->SetFlowContext(FlowExecutor::ForCurrentThread(), context.flow, flowsDirectory,
                                           cacheDirectory);
    if (!context.scriptExecutor->ExecuteFile(scriptPath, inputs, outputs))
    {
        std::string message = context.scriptExecutor->GetLastError();
        return fail(message.empty() ? "Script execution failed" : message);
    }
    for (const auto& [key, value] : outputs)
        context.SetOutput(key, value);
    return true;
}
