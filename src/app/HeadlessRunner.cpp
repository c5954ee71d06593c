#include "app/HeadlessRunner.h"

#include "app/CrashHandler.h"
#include "app/FlowArgument.h"
#include "app/HeadlessResult.h"
#include "core/ConfigManager.h"
#include "core/Logger.h"
#include "core/PathManager.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/FlowStore.h"
#include "engine/NodeRegistry.h"
#include "nodes/BuiltinNodes.h"
#include "scripting/LuauScriptExecutor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

int RunHeadlessFlow(const CommandLineOptions& options)
{
    Logger& logger = Logger::Instance();
    // Standard output belongs to the result, so that `--output json` can be piped into a parser.
    logger.SetConsoleToStandardError(true);
    // The level asked for holds from the first line on, including the settings' own lines.
    if (options.logLevel)
        logger.SetLevel(*options.logLevel);

    // An id that is not one plain directory name is refused before any file or directory is made.
    FlowTarget target;
    std::string error;
    if (!ResolveFlowArgument(*options.flowPathOrId, "", target, error))
    {
        logger.Log(LogLevelError, "Headless run: " + error);
        return 2;
    }

    ConfigManager config;
    if (!config.Load("vesk.ini"))
    {
        logger.Log(LogLevelError, "Headless run: cannot run without the settings file " + config.m_ConfigFilePath);
        return 2;
    }
    if (options.logLevel)
    {
        config.m_LogLevel = *options.logLevel;
        logger.Log(LogLevelInfo, "Log level overridden via CLI");
    }
    if (options.flowLogEnabled)
    {
        config.m_FlowLogMode = *options.flowLogEnabled ? 1 : 0;
        logger.Log(LogLevelInfo, "Flow log mode overridden via CLI");
    }

    // --cache-dir and --flows-dir stand in for the settings. A relative directory from the command
    // line is taken from where the program was started; one from the settings lies beside the
    // executable, as vesk.ini does (the path manager resolves it).
    auto directory = [](const std::optional<std::string>& option, const std::string& setting) {
        return option ? PathManager::ResolveFromWorkingDirectory(*option) : setting;
    };
    PathManager paths;
    paths.Configure(directory(options.cacheDir, config.m_CacheDirectory),
                    directory(options.flowsDir, config.m_FlowsDirectory));
    if (!paths.EnsureDirectories())
    {
        logger.Log(LogLevelError, "Failed to ensure cache/flows directories exist");
        return 2;
    }

    logger.Initialize(paths.m_CacheDirectory, config.m_LogLevel, config.m_FlowLogMode != 0);
    SetCrashLogFile(logger.GetBaseLogPath());

    // Loading is where names from the command line first meet the file system; a name the file
    // system refuses (one too long, say) is a flow that cannot be loaded, not a failed run.
    NodeRegistry registry;
    std::shared_ptr<Flow> flow;
    try
    {
        ResolveFlowArgument(*options.flowPathOrId, paths.m_FlowsDirectory, target, error);

        registry.Initialize(BuiltinNodeTable());
        registry.LoadCustomNodes(paths.m_FlowsDirectory, "");
        // For a path outside the flows directory, <parent>/nodes holds the global definitions of
        // the tree that flow belongs to.
        if (target.isPath)
            registry.LoadCustomNodes(target.flowDirectory.parent_path().string(), "");
        // The flow's own node definitions lie in the directory it is loaded from.
        flow = FlowStore::LoadFile(target.flowFile.string());
    }
    catch (const std::exception& e)
    {
        logger.Log(LogLevelError,
                   "Headless run: Failed to load flow file: " + target.flowFile.string() + " (" + e.what() + ")");
        return 2;
    }
    if (!flow)
    {
        logger.Log(LogLevelError, "Headless run: Failed to load flow file: " + target.flowFile.string());
        return 2;
    }
    flow->directory = target.flowDirectory.string();

    std::string displayName = target.displayName;
    if (displayName.empty())
        displayName = flow->name.empty() ? target.flowId : flow->name;

    const FlowNode* trigger = nullptr;
    for (const FlowNode& node : flow->nodes)
    {
        if (node.type == "TriggerFlow")
        {
            trigger = &node;
            break;
        }
    }
    if (!trigger)
    {
        logger.Log(LogLevelError, "Headless run: No TriggerFlow node found; cannot run flow in cmdline mode");
        return 2;
    }
    logger.Log(LogLevelInfo, "Headless run: executing flow '" + displayName + "' from TriggerFlow node id " +
                                 std::to_string(trigger->id));

    FlowExecutor executor;
    executor.SetScriptExecutor(std::make_unique<LuauScriptExecutor>());
    executor.Initialize(&registry, &config);
    // The executor loads the flow environment from flow->directory at the start of the run.
    const RunOutcome outcome = executor.ExecuteFromNode(flow, trigger->id, paths.GetRunPaths(), "");
    const bool ok = outcome.success;

    HeadlessResult result;
    result.success = ok;
    result.flowName = displayName;
    result.flowId = target.flowId.empty() ? displayName : target.flowId;
    if (ok)
    {
        // A successful run stored no status of its own, so it reports 0 like its exit code.
        result.statusCode = 0;
    }
    else
    {
        result.statusCode = outcome.statusCode;
        logger.Log(LogLevelError, "Headless run: flow execution failed for '" + displayName + "' with status code " +
                                      std::to_string(result.statusCode));
        if (result.statusCode == 0)
            result.statusCode = 1;
        result.error = outcome.error;
        result.failureReason = outcome.failureReason;
    }

    const int exitCode = HeadlessExitCode(result);
    if (!PrintHeadlessResult(result, options.outputFormat.value_or("text"), stdout, stderr))
    {
        // A caller that reads the result must not take a missing one for a successful run.
        logger.Log(LogLevelError,
                   std::string("Headless run: cannot write the result to standard output: ") + std::strerror(errno));
        return exitCode != 0 ? exitCode : 1;
    }
    return exitCode;
}
