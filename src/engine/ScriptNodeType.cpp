/*
 * Finds a script-backed node's file and runs it on the context's script engine. The lookup comes
 * first, so a node whose script is absent logs a warning and succeeds without outputs, engine or
 * not, while a script that is found but has no engine to run it is a failure. Execute then
 * collects the inputs, runs the script and publishes its outputs only on success.
 */
#include "engine/ScriptNodeType.h"

#include <filesystem>
#include <map>

#include "core/Logger.h"
#include "engine/FlowStore.h"
#include "engine/NodeExecutionContext.h"
#include "engine/ScriptExecutor.h"

namespace fs = std::filesystem;

std::string ScriptExecutor::LocateScriptFile(const std::string& flowDirectory, const std::string& flowsDirectory,
                                             const std::string& script)
{
    std::error_code error;
    if (!flowDirectory.empty())
    {
        const fs::path local = fs::path(FlowStore::NodesDirectoryIn(flowDirectory)) / script;
        // The error_code overload reports instead of throwing, so a path that cannot be checked
        // counts as absent and the global directory is tried. A local file hides a global one of
        // the same name.
        if (fs::exists(local, error))
            return local.string();
    }
    const fs::path global = fs::path(FlowStore::NodesDirectoryIn(flowsDirectory)) / script;
    return fs::exists(global, error) ? global.string() : std::string();
}

std::string ScriptExecutor::FindScriptFile(const NodeExecutionContext& context, const std::string& script)
{
    // Passed for a null flow or flows directory; as the flow's directory, an empty string skips
    // the local step.
    static const std::string kNone;
    return LocateScriptFile(context.flow ? context.flow->directory : kNone,
                            context.flowsDir ? *context.flowsDir : kNone, script);
}

bool ScriptNodeType::Execute(const NodeExecutionContext& context)
{
    const NodeDefinition& definition = GetDefinition();
    const FlowNode& node = *context.node;
    Logger& logger = Logger::Instance();
    static const std::string kNone;
    const std::string& flowsDirectory = context.flowsDir ? *context.flowsDir : kNone;

    const std::string scriptPath =
        context.scriptExecutor
            ? context.scriptExecutor->FindScriptFile(context, definition.script)
            : ScriptExecutor::LocateScriptFile(context.flow->directory, flowsDirectory, definition.script);
    if (scriptPath.empty())
    {
        // scriptPath is empty here, so the path is built again for the warning, which names the
        // global location.
        const fs::path global = fs::path(FlowStore::NodesDirectoryIn(flowsDirectory)) / definition.script;
        logger.LogFlow(LogLevelWarn, "Script file not found for " + node.type + ": " + global.string() +
                                         " - continuing without script");
        return true;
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
    // The script gets an entry for each declared input, with "" as the default.
    for (const PinDefinition& pin : definition.inputs)
        inputs[pin.name] = context.GetInput(pin.name, "");

    std::map<std::string, std::string> outputs;
    const Status status = context.scriptExecutor->ExecuteFile(context, scriptPath, inputs, outputs);
    // A failure without text gets a general message, so the log and context.error still say
    // something.
    if (!status)
        return fail(status.Error().empty() ? "Script execution failed" : status.Error());
    for (const auto& [key, value] : outputs)
        context.SetOutput(key, value);
    return true;
}
