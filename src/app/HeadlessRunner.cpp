#include "app/HeadlessRunner.h"

#include "app/CrashHandler.h"
#include "app/FlowArgument.h"
#include "app/HeadlessResult.h"
#include "app/LeftoverSaves.h"
#include "core/ConfigManager.h"
#include "core/Logger.h"
#include "core/PathManager.h"
#include "engine/Flow.h"
#include "engine/FlowCheck.h"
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

namespace
{
// A run that cannot start (settings, directories, a flow that cannot be loaded or cannot run as
// drawn): the reason is logged and, under `--output json`, printed as the JSON result, so a caller
// that parses standard output finds an answer there too. Exit code 2.
int RefuseRun(const CommandLineOptions& options, const std::string& flowName, const std::string& flowId,
              const std::string& reason)
{
    Logger::Instance().Log(LogLevelError, "Headless run: " + reason);
    if (options.outputFormat.value_or("text") == "json")
    {
        HeadlessResult result;
        result.statusCode = 2;
        result.flowName = flowName;
        result.flowId = flowId.empty() ? flowName : flowId;
        result.error = reason;
        PrintHeadlessResult(result, "json", stdout, stderr);
    }
    return 2;
}
} // namespace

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
        return RefuseRun(options, *options.flowPathOrId, "", error);
    const std::string argumentName = target.flowId.empty() ? target.displayName : target.flowId;

    ConfigManager config;
    if (!config.Load("vesk.ini"))
        return RefuseRun(options, argumentName, target.flowId,
                         "cannot run without the settings file " + config.m_ConfigFilePath);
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
        return RefuseRun(options, argumentName, target.flowId, "Failed to ensure cache/flows directories exist");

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
        // the tree that flow belongs to (for a flow of the flows directory that is the call above,
        // which is not made twice).
        const std::string treeBase = target.flowDirectory.parent_path().string();
        if (target.isPath && treeBase != paths.m_FlowsDirectory)
            registry.LoadCustomNodes(treeBase, "");
        // The flow's own node definitions lie in the directory it is loaded from.
        flow = FlowStore::LoadFile(target.flowFile.string());
    }
    catch (const std::exception& e)
    {
        return RefuseRun(options, argumentName, target.flowId,
                         "Failed to load flow file: " + target.flowFile.string() + " (" + e.what() + ")");
    }
    if (!flow)
        return RefuseRun(options, argumentName, target.flowId, "Failed to load flow file: " + target.flowFile.string());
    flow->directory = target.flowDirectory.string();
    // What saves killed last time left goes before this run saves anything. A headless run loads
    // no plugins, so their directories are left to the editor.
    RemoveLeftoverSavesAtStart(config.m_ConfigFilePath, paths.GetRunPaths(), "", flow->directory);

    // The flow's own name; its directory's name when it has none.
    const std::string displayName = !flow->name.empty() ? flow->name : argumentName;

    // Nothing runs of a flow that would not run as drawn: a run would pass over an unknown node or
    // a dangling link and might still report success.
    const std::vector<FlowProblem> problems = FindFlowProblems(*flow, registry);
    if (!problems.empty())
    {
        std::string reason = "flow '" + displayName + "' cannot run: " + DescribeFlowProblems(problems);
        for (const FlowProblem& problem : problems)
        {
            if (problem.kind == FlowProblem::Kind::UnknownNodeType)
            {
                reason += " (a headless run loads no plugins: their node types are known only in the editor)";
                break;
            }
        }
        return RefuseRun(options, displayName, target.flowId, reason);
    }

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
        return RefuseRun(options, displayName, target.flowId,
                         "No TriggerFlow node found; cannot run flow in cmdline mode");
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
