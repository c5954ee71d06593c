#include "engine/FlowExecutor.h"

#include "core/ConfigManager.h"

#include <climits>
#include <cmath>
#include <optional>

#include "core/Logger.h"
#include "core/PathManager.h"
#include "engine/BaseNodeType.h"
#include "engine/ExecutionRecord.h"
#include "engine/FlowRun.h"
#include "engine/LoopNodeType.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeRegistry.h"
#include "engine/ScriptExecutor.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"

namespace
{
const std::string kNoEntryNode = "No ButtonEvent, CronEvent, or MCPTriggered node found as entry point";
const std::string kHistoryNotSaved = "Failed to save execution history to flow.json";
const std::string kRecordNotWritten = "Failed to write the execution record";
}

// Marks the calling thread as the owner of the executor's active run for the run's lifetime, and
// makes sure an outermost run never leaves the executor marked as running.
class FlowExecutorRunScope
{
public:
    explicit FlowExecutorRunScope(FlowExecutor& executor) : m_Executor(executor)
    {
        m_Executor.m_RunThread.store(std::this_thread::get_id());
    }
    ~FlowExecutorRunScope()
    {
        if (m_Executor.m_Running)
        {
            m_Executor.m_Running = false;
            Logger::Instance().EndFlowLog();
        }
        m_Executor.m_RunThread.store(std::thread::id());
    }
    FlowExecutorRunScope(const FlowExecutorRunScope&) = delete;
    FlowExecutorRunScope& operator=(const FlowExecutorRunScope&) = delete;

private:
    FlowExecutor& m_Executor;
};

FlowExecutor::FlowExecutor()
    : m_SessionState(std::make_unique<SessionState>()), m_ExecutionRecord(std::make_unique<ExecutionRecord>())
{
}

FlowExecutor::~FlowExecutor()
{
    // Only a run cut short by the executor's end is worth a warning; an executor destroyed between
    // runs (every headless run ends so) stopped nothing.
    if (m_Running)
        Logger::Instance().LogFlow(LogLevelWarn, "Flow execution stopped manually");
    m_Running = false;
    Logger::Instance().EndFlowLog();
}

void FlowExecutor::Initialize(NodeRegistry* registry, ConfigManager* settings)
{
    m_Registry = registry;
    m_Settings = settings;
    WireScriptExecutor();
}

void FlowExecutor::SetScriptExecutor(std::unique_ptr<ScriptExecutor> scriptExecutor)
{
    m_ScriptExecutor = std::move(scriptExecutor);
    WireScriptExecutor();
}

void FlowExecutor::WireScriptExecutor()
{
    if (!m_ScriptExecutor || !m_Registry)
        return;
    // The registry goes first so that the engine installs its tables of node functions.
    m_ScriptExecutor->SetNodeRegistry(m_Registry);
    m_ScriptExecutor->Initialize();
}

void FlowExecutor::RequestStop()
{
    m_StopFlag->store(true);
    if (m_ScriptExecutor)
        m_ScriptExecutor->RequestStop();
}

void FlowExecutor::StopAllRuns()
{
    m_StoppingAllRuns.store(true);
    RequestStop();
}

bool FlowExecutor::OwnsActiveRun() const { return m_RunThread.load() == std::this_thread::get_id(); }

void FlowExecutor::NoteSecret(const std::string& value)
{
    if (m_Run && OwnsActiveRun())
        m_Run->NoteSecret(value);
    else
        Logger::Instance().AddRedaction(value);
}

// Defined with the executor it reports to, so that the context's own file need not know it.
void NodeExecutionContext::NoteSecret(const std::string& value) const
{
    if (executor)
        executor->NoteSecret(value);
    else
        Logger::Instance().AddRedaction(value); // no run to release it: hidden for good
}

RunOutcome FlowExecutor::ExecuteFlow(const FlowRef& flow, const RunPaths& paths)
{
    return Run(flow, RunStart{}, paths);
}

RunOutcome FlowExecutor::ExecuteFromNode(const FlowRef& flow, int32_t nodeId, const RunPaths& paths,
                                         const std::string& source)
{
    return Run(flow, RunStart{nodeId, &source}, paths);
}

FlowNode* FlowExecutor::FindStartNode(Flow& flow, const RunStart& start) const
{
    if (start.nodeId)
        return flow.FindNode(*start.nodeId);
    for (FlowNode& node : flow.nodes)
    {
        const std::shared_ptr<BaseNodeType> handler = m_Registry->GetExecutionHandler(node.type);
        if (handler && handler->IsFlowEntry())
            return &node;
    }
    return nullptr;
}

// The run lock before the flow's lock, in that order everywhere: a nested run (which already holds
// the run lock) may take the lock of another flow.
RunOutcome FlowExecutor::Run(const FlowRef& target, const RunStart& start, const RunPaths& paths)
{
    std::unique_lock<std::mutex> run(m_RunMutex, std::defer_lock);
    if (!OwnsActiveRun())
        run.lock();
    std::unique_lock<std::recursive_mutex> edits;
    if (target.IsShared())
        edits = std::unique_lock<std::recursive_mutex>(target.Get()->lock.Mutex());

    const bool outermost = !m_Running;
    if (outermost)
        m_FinishedRecord.clear();
    RunOutcome outcome;
    outcome.success = RunLocked(target.Get(), start, paths);
    outcome.statusCode = StatusCodeLocked();
    outcome.error = m_LastError;
    outcome.failureReason = m_SessionState->GetString(kFlowFailureReasonKey, "");
    if (outermost)
    {
        outcome.recordDirectory = m_FinishedRecord;
        // The outcome goes to a headless result, an MCP reply or a log: no secret in its texts.
        const SecretMask& secrets = CollectRunSecrets();
        outcome.error = secrets.Redact(outcome.error);
        outcome.failureReason = secrets.Redact(outcome.failureReason);
    }
    return outcome;
}

bool FlowExecutor::RunLocked(Flow* flow, const RunStart& start, const RunPaths& paths)
{
    Logger& logger = Logger::Instance();
    const bool fromNode = start.nodeId.has_value();
    if (!flow || !m_Registry)
    {
        m_LastError = "Invalid flow or node registry";
        if (fromNode)
            logger.Error("Cannot execute from node - invalid flow or registry");
        else
            logger.LogFlow(LogLevelError, "Cannot execute flow - invalid flow or registry");
        return false;
    }

    FlowNode* startNode = FindStartNode(*flow, start);
    if (fromNode)
    {
        const std::string id = std::to_string(*start.nodeId);
        if (!startNode)
        {
            m_LastError = "Node not found: " + id;
            logger.Error("Cannot execute from node - node not found: " + id);
            return false;
        }
        if (!start.source->empty())
        {
            logger.Info("ExecuteFromNode: source=" + *start.source + ", flow=" + flow->name + ", nodeId=" + id +
                        ", type=" + startNode->type);
        }
    }

    ForgetEditedOutputs(*flow);
    if (!m_Running)
        return RunOutermost(flow, startNode, start, paths);

    // A node starting a flow during a run (a script's triggerWorkflow) runs it inside the active run.
    if (!startNode)
    {
        m_LastError = kNoEntryNode;
        logger.LogFlow(LogLevelError,
                       "Flow execution aborted - missing entry node (ButtonEvent, CronEvent, or MCPTriggered)");
        return false;
    }
    if (fromNode)
        logger.Info("Executing from node: " + startNode->type + " (" + std::to_string(startNode->id) + ")");
    else
        logger.LogFlow(LogLevelInfo, "Starting execution for flow: " + flow->name);
    return RunNested(flow, startNode, paths);
}

bool FlowExecutor::RunOutermost(Flow* flow, FlowNode* startNode, const RunStart& start, const RunPaths& paths)
{
    Logger& logger = Logger::Instance();
    FlowExecutorRunScope scope(*this);
    BeginRun(flow, startNode);
    bool recordBegun = false;
    bool result = false;
    try
    {
        ReloadEnvironment(flow);
        // A run from a given node logs to the application log and begins its record before its
        // log file; a run from the flow's entry node the other way round.
        if (start.nodeId)
        {
            recordBegun = BeginRecord(*flow);
            logger.StartFlowLog(flow->name);
            logger.Info("Executing from node: " + startNode->type + " (" + std::to_string(startNode->id) + ")");
        }
        else
        {
            logger.StartFlowLog(flow->name);
            logger.LogFlow(LogLevelInfo, "Starting execution for flow: " + flow->name);
            recordBegun = BeginRecord(*flow);
            if (!startNode)
            {
                // The record's directory stays empty; the history keeps the refusal.
                m_LastError = kNoEntryNode;
                logger.LogFlow(LogLevelError,
                               "Flow execution aborted - missing entry node (ButtonEvent, CronEvent, or MCPTriggered)");
                return FinishRun(flow, false, false, false);
            }
        }
        result = m_Run->ExecuteNode(startNode, flow, paths);
    }
    catch (const std::exception& error)
    {
        HandleRunException(error.what());
    }
    catch (...)
    {
        HandleRunException("unknown exception");
    }
    return FinishRun(flow, result, recordBegun, !start.nodeId);
}

bool FlowExecutor::RunNested(Flow* flow, FlowNode* startNode, const RunPaths& paths)
{
    int& depth = m_Run->NestingDepth();
    if (depth >= kMaxNestedRuns)
    {
        m_LastError = "Nested flow runs exceed the limit of " + std::to_string(kMaxNestedRuns);
        Logger::Instance().LogFlow(LogLevelError, "Cannot start flow " + flow->name + " - " + m_LastError);
        return false;
    }

    // A nested run of another flow must hand the enclosing flow its environment back, or the rest
    // of the enclosing run would read the other flow's variables.
    const Flow* const enclosingFlow = m_EnvironmentFlow;
    const auto restore = [&]() {
        --depth;
        if (enclosingFlow && enclosingFlow != flow)
            ReloadEnvironment(enclosingFlow);
    };

    ++depth;
    const int failuresBefore = m_Run->GetFailedNodeCount();
    // A Failed node of the nested flow fails it, as it would an outermost run.
    const bool failedBefore = m_SessionState->GetString(kFlowResultKey, "") == kFlowResultFailed;
    bool result = false;
    try
    {
        ReloadEnvironment(flow);
        result = m_Run->ExecuteNode(startNode, flow, paths);
    }
    catch (...)
    {
        restore();
        throw;
    }
    restore();
    const bool failedResult = !failedBefore && m_SessionState->GetString(kFlowResultKey, "") == kFlowResultFailed;
    return result && m_Run->GetFailedNodeCount() == failuresBefore && !failedResult;
}

void FlowExecutor::ForgetEditedOutputs(Flow& flow)
{
    // The user's edits reach the flow under its lock; a run of a flow it shares holds that lock.
    std::lock_guard<std::recursive_mutex> lock(flow.lock.Mutex());
    for (const int32_t id : flow.TakeEditedNodes())
        m_SessionState->RemoveWithPrefix("node_" + std::to_string(id) + "_");
}

void FlowExecutor::BeginRun(Flow* flow, FlowNode* startNode)
{
    m_Running = true;
    m_LastError.clear();
    NodeExecutionContext services;
    services.sessionState = m_SessionState.get();
    services.scriptExecutor = m_ScriptExecutor.get();
    services.executionRecord = m_ExecutionRecord.get();
    services.registry = m_Registry;
    services.config = m_Settings;
    services.environment = &m_Environment;
    services.error = &m_LastError;
    services.executor = this;
    services.backgroundWork = this;
    // A run that found no entry node is recorded as started by "TriggerFlow" node 0.
    m_Run = startNode ? std::make_unique<FlowRun>(services, m_Tasks, flow, startNode->id, startNode->type)
                      : std::make_unique<FlowRun>(services, m_Tasks, flow, 0, "TriggerFlow");
    m_RunSave.Begin(*flow);
    m_RunSecrets = SecretMask();
    m_StopFlag->store(m_StoppingAllRuns.load());
    if (m_ScriptExecutor)
    {
        m_ScriptExecutor->BeginRun();
        if (m_StoppingAllRuns.load())
            m_ScriptExecutor->RequestStop();
    }
    // The outcome keys describe this run only; a code left by an earlier run must not be
    // reported for this one.
    m_SessionState->Remove(kFlowResultKey);
    m_SessionState->Remove(kFlowFailureReasonKey);
    m_SessionState->Remove(kFlowStatusCodeKey);
}

bool FlowExecutor::BeginRecord(const Flow& flow)
{
    if (flow.directory.empty())
        return false;
    m_ExecutionRecord->Begin(flow.name, flow.directory);
    return true;
}

void FlowExecutor::HandleRunException(const std::string& text)
{
    m_LastError = text;
    m_Run->RecordFailure(text);
    Logger::Instance().LogFlow(LogLevelError, "Flow execution aborted by an exception: " + text);
}

bool FlowExecutor::FinishRun(Flow* flow, bool startResult, bool recordBegun, bool logCompletion)
{
    Logger& logger = Logger::Instance();
    try
    {
        // Background work of this run ends inside it: its results belong to this record.
        m_Tasks.AwaitAll(m_SessionState.get());
    }
    catch (const std::exception& error)
    {
        HandleRunException(error.what());
    }

    // A stop that came after the walk's last look still ends the run as stopped.
    if (StopRequested())
        m_Run->RecordStop();
    RunEndSteps();
    bool success = startResult && !RunFailed();
    m_Run->CollectSecretOutputs(*flow);
    if (!m_Run->GetLastNodeFailure().empty())
        m_LastError = m_Run->GetLastNodeFailure();
    else if (success)
        m_LastError.clear(); // the slot may still hold a failure the flow handled
    // A run whose record or history is lost did not succeed, whatever its nodes did.
    const auto failFinish = [&](const std::string& text) {
        logger.LogFlow(LogLevelError, text);
        if (success || m_LastError.empty())
            m_LastError = text;
        success = false;
    };
    // The record is flushed while the history is saved: the disk takes both flushes at once.
    bool recordStarted = false;
    std::optional<bool> recordPlaced;
    const auto recordInPlace = [&] {
        if (!recordStarted)
            return true; // no record, or its failure is known already
        if (!recordPlaced)
        {
            recordPlaced = m_ExecutionRecord->FinishStateFile();
            if (*recordPlaced)
                m_FinishedRecord = m_ExecutionRecord->GetRecordDirectory();
            else
                failFinish(kRecordNotWritten);
        }
        return *recordPlaced;
    };
    try
    {
        if (recordBegun)
        {
            m_ExecutionRecord->SnapshotState(*m_SessionState);
            recordStarted = m_ExecutionRecord->StartStateFile(CollectRunSecrets());
            if (!recordStarted)
                failFinish(kRecordNotWritten);
        }
        if (!RecordExecutionHistory(flow, success, recordInPlace))
            failFinish(kHistoryNotSaved);
    }
    catch (const std::exception& error)
    {
        failFinish(std::string("Failed to finish the flow run: ") + error.what());
    }
    // A flow without a file saves no history, and a save that failed early never asked.
    recordInPlace();
    m_Running = false;
    m_Run->ReleaseWalk();
    if (logCompletion)
    {
        if (success)
            logger.LogFlow(LogLevelInfo, "Flow execution completed: " + flow->name);
        else
            logger.LogFlow(LogLevelError, "Flow execution failed: " + flow->name + " (" + RunError() + ")");
    }
    logger.EndFlowLog();
    m_Run->ReleaseSecrets();
    return success;
}

bool FlowExecutor::AtRunEnd(std::function<void()> step)
{
    if (!step || !m_Running || !OwnsActiveRun())
        return false;
    m_RunEndSteps.push_back(std::move(step));
    return true;
}

void FlowExecutor::RunEndSteps()
{
    std::vector<std::function<void()>> steps = std::move(m_RunEndSteps);
    m_RunEndSteps.clear();
    for (const std::function<void()>& step : steps)
    {
        try
        {
            step();
        }
        catch (const std::exception& error)
        {
            Logger::Instance().LogFlow(LogLevelWarn,
                                       std::string("Cleanup at the end of the run failed: ") + error.what());
        }
    }
}

bool FlowExecutor::RunFailed() const
{
    return m_Run->GetFailedNodeCount() > 0 || m_SessionState->GetString(kFlowResultKey, "") == kFlowResultFailed;
}

std::string FlowExecutor::RunError() const
{
    if (!m_LastError.empty())
        return m_LastError;
    if (m_SessionState->GetString(kFlowResultKey, "") == kFlowResultFailed)
        return m_SessionState->GetString(kFlowFailureReasonKey, "");
    return "";
}

void FlowExecutor::ReloadEnvironment(const Flow* flow)
{
    // What the environment being replaced held (a script may have set variables) stays known.
    if (m_Running)
        m_RunSecrets.AddEnvironment(m_Environment);
    // The setting may change between runs; .env references read the process only when allowed.
    m_Environment.SetEnvAccess(m_Settings && m_Settings->m_EnvAccess.load());
    m_Environment.LoadEnvironment(PathManager::GetExecutableDirectory(), flow->directory);
    m_EnvironmentFlow = flow;
    if (m_Running)
        m_RunSecrets.AddEnvironment(m_Environment);
}

const SecretMask& FlowExecutor::CollectRunSecrets()
{
    m_RunSecrets.AddEnvironment(m_Environment);
    m_RunSecrets.AddState(*m_SessionState);
    if (m_Run)
        m_RunSecrets.Merge(m_Run->DeclaredSecrets());
    return m_RunSecrets;
}

bool FlowExecutor::RecordExecutionHistory(Flow* flow, bool success, const std::function<bool()>& recordInPlace)
{
    // A flow that was never saved keeps its history in memory only, and that is no failure.
    const bool hasFile = !FlowRunSave::FlowFilePath(*flow).empty();
    const auto entryFor = [this](bool succeeded) {
        ExecutionHistoryEntry entry;
        entry.timestamp = Flow::CurrentUtcTimestamp();
        entry.triggerType = m_Run->GetTriggerType();
        entry.triggerNodeId = m_Run->GetTriggerNodeId();
        entry.success = succeeded;
        entry.nodeCount = m_Run->GetExecutedNodeCount();
        // A successful run still names the last failure its flow handled.
        entry.errorMessage = succeeded ? m_Run->GetLastHandledFailure() : RunError();
        return entry;
    };

    // Only the run's outputs and its entry go into the file the flow was loaded from, on top of
    // what that file holds now.
    bool recordLost = false;
    const auto beforeReplace = [&] {
        recordLost = !recordInPlace();
        return !recordLost;
    };
    bool saved = m_RunSave.Save(*flow, entryFor(success), CollectRunSecrets(), beforeReplace);
    if (!saved && recordLost)
    {
        // The entry went in as the run's before its record failed; the failure takes its place.
        if (!flow->executionHistory.empty())
            flow->executionHistory.pop_back();
        saved = m_RunSave.Save(*flow, entryFor(false), CollectRunSecrets());
    }
    if (!saved)
    {
        if (!hasFile)
            return true;
        // The entry the flow keeps in memory must not claim a success the run no longer has.
        if (!flow->executionHistory.empty())
        {
            flow->executionHistory.back().success = false;
            flow->executionHistory.back().errorMessage = kHistoryNotSaved;
        }
        return false;
    }
    Logger::Instance().LogFlow(LogLevelDebug, "Execution history saved to flow.json");
    return true;
}

const std::string& FlowExecutor::GetTriggerType() const
{
    static const std::string kNone;
    return m_Run ? m_Run->GetTriggerType() : kNone;
}

int FlowExecutor::GetExecutedNodeCount() const { return m_Run ? m_Run->GetExecutedNodeCount() : 0; }

bool FlowExecutor::LoopHasMoreIterations(const FlowNode* node) const
{
    if (!node || !m_Registry)
        return false;
    const std::shared_ptr<BaseNodeType> handler = m_Registry->GetExecutionHandler(node->type);
    const auto* loop = dynamic_cast<const LoopNodeType*>(handler.get());
    return loop && loop->HasMoreIterations(*m_SessionState, node->id);
}

bool FlowExecutor::StartBackgroundTask(const Flow* flow, int32_t nodeId, BackgroundWork work)
{
    if (!OwnsActiveRun())
    {
        // No run of ours on this thread: do the work here, under the run lock like any run.
        std::lock_guard<std::mutex> lock(m_RunMutex);
        BackgroundFinish finish = work();
        if (finish)
            finish(*m_SessionState);
        return true;
    }
    return m_Tasks.Start(flow, nodeId, std::move(work));
}

int FlowExecutor::StatusCodeLocked() const
{
    if (!m_SessionState)
        return 500;
    const double code = std::trunc(m_SessionState->GetNumber(kFlowStatusCodeKey, 500.0));
    // Any key can be overwritten by a flow; a value no int holds is no status code.
    if (!(code >= INT_MIN && code <= INT_MAX))
        return 500;
    return static_cast<int>(code);
}
