#include "engine/FlowExecutor.h"

#include "core/ConfigManager.h"

#include <climits>
#include <cmath>
#include <filesystem>

#include "core/Logger.h"
#include "core/PathManager.h"
#include "engine/BaseNodeType.h"
#include "engine/ExecutionRecord.h"
#include "engine/FlowExecutorInternal.h"
#include "engine/FlowIndex.h"
#include "engine/NodeRegistry.h"
#include "engine/ScriptExecutor.h"
#include "engine/SecretMask.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"

namespace
{
thread_local FlowExecutor* t_CurrentExecutor = nullptr;
}

// Marks the calling thread as the owner of the executor's active run for the run's lifetime, and
// makes sure an outermost run never leaves the executor marked as running.
class FlowExecutorRunScope
{
public:
    FlowExecutorRunScope(FlowExecutor* executor, std::atomic<std::thread::id>& runThread, bool& running)
        : m_Previous(t_CurrentExecutor), m_RunThread(runThread), m_Running(running)
    {
        t_CurrentExecutor = executor;
        m_RunThread.store(std::this_thread::get_id());
    }
    ~FlowExecutorRunScope()
    {
        if (m_Running)
        {
            m_Running = false;
            Logger::Instance().EndFlowLog();
        }
        m_RunThread.store(std::thread::id());
        t_CurrentExecutor = m_Previous;
    }
    FlowExecutorRunScope(const FlowExecutorRunScope&) = delete;
    FlowExecutorRunScope& operator=(const FlowExecutorRunScope&) = delete;

private:
    FlowExecutor* m_Previous;
    std::atomic<std::thread::id>& m_RunThread;
    bool& m_Running;
};

FlowExecutor::FlowExecutor()
    : m_SessionState(std::make_unique<SessionState>()), m_ExecutionRecord(std::make_unique<ExecutionRecord>())
{
}

FlowExecutor::~FlowExecutor()
{
    m_Running = false;
    Logger::Instance().LogFlow(LogLevelWarn, "Flow execution stopped manually");
    Logger::Instance().EndFlowLog();
    // Runs wait for their background work, so this only matters for work left by an aborted run.
    WaitForAllBackgroundTasks(false);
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
    m_ScriptExecutor->Initialize(m_SessionState.get());
    if (m_Settings)
    {
        m_ScriptExecutor->SetAppSettings(m_Settings);
        m_ScriptExecutor->SetEnvironment(&m_Environment);
    }
}

void FlowExecutor::RequestStop()
{
    if (m_ScriptExecutor)
        m_ScriptExecutor->RequestStop();
}

void FlowExecutor::StopAllRuns()
{
    m_StoppingAllRuns.store(true);
    RequestStop();
}

FlowExecutor* FlowExecutor::ForCurrentThread()
{
    return t_CurrentExecutor;
}

bool FlowExecutor::OwnsActiveRun() const
{
    return m_RunThread.load() == std::this_thread::get_id();
}

bool FlowExecutor::ExecuteFlow(Flow* flow, const std::string& flowsDirectory, const std::string& cacheDirectory)
{
    if (OwnsActiveRun())
        return ExecuteFlowLocked(flow, flowsDirectory, cacheDirectory);
    std::lock_guard<std::mutex> lock(m_RunMutex);
    return ExecuteFlowLocked(flow, flowsDirectory, cacheDirectory);
}

bool FlowExecutor::ExecuteFromNode(Flow* flow, int32_t nodeId, const std::string& flowsDirectory,
                                   const std::string& cacheDirectory, const std::string& source)
{
    if (OwnsActiveRun())
        return ExecuteFromNodeLocked(flow, nodeId, flowsDirectory, cacheDirectory, source);
    std::lock_guard<std::mutex> lock(m_RunMutex);
    return ExecuteFromNodeLocked(flow, nodeId, flowsDirectory, cacheDirectory, source);
}

// The run lock before the flow's lock, in that order everywhere: a nested run (which already holds
// the run lock) may take the lock of another flow.
bool FlowExecutor::ExecuteFlow(const std::shared_ptr<Flow>& flow, const std::string& flowsDirectory,
                               const std::string& cacheDirectory)
{
    if (!flow)
        return ExecuteFlow(static_cast<Flow*>(nullptr), flowsDirectory, cacheDirectory);
    const std::shared_ptr<Flow> keepAlive = flow;
    std::unique_lock<std::mutex> run(m_RunMutex, std::defer_lock);
    if (!OwnsActiveRun())
        run.lock();
    std::lock_guard<std::recursive_mutex> edits(keepAlive->lock.Mutex());
    return ExecuteFlowLocked(keepAlive.get(), flowsDirectory, cacheDirectory);
}

bool FlowExecutor::ExecuteFromNode(const std::shared_ptr<Flow>& flow, int32_t nodeId,
                                   const std::string& flowsDirectory, const std::string& cacheDirectory,
                                   const std::string& source)
{
    if (!flow)
        return ExecuteFromNode(static_cast<Flow*>(nullptr), nodeId, flowsDirectory, cacheDirectory, source);
    const std::shared_ptr<Flow> keepAlive = flow;
    std::unique_lock<std::mutex> run(m_RunMutex, std::defer_lock);
    if (!OwnsActiveRun())
        run.lock();
    std::lock_guard<std::recursive_mutex> edits(keepAlive->lock.Mutex());
    return ExecuteFromNodeLocked(keepAlive.get(), nodeId, flowsDirectory, cacheDirectory, source);
}

bool FlowExecutor::ExecuteFlowLocked(Flow* flow, const std::string& flowsDirectory, const std::string& cacheDirectory)
{
    Logger& logger = Logger::Instance();
    if (!flow || !m_Registry)
    {
        m_LastError = "Invalid flow or node registry";
        logger.LogFlow(LogLevelError, "Cannot execute flow - invalid flow or registry");
        return false;
    }

    FlowNode* startNode = nullptr;
    for (FlowNode& node : flow->nodes)
    {
        const std::shared_ptr<BaseNodeType> handler = m_Registry->GetExecutionHandler(node.type);
        if (handler && handler->IsFlowEntry())
        {
            startNode = &node;
            break;
        }
    }

    // A script starting a flow during a run (triggerWorkflow) runs it inside the active run.
    if (m_Running)
    {
        if (!startNode)
        {
            m_LastError = "No ButtonEvent, CronEvent, or MCPTriggered node found as entry point";
            logger.LogFlow(LogLevelError,
                           "Flow execution aborted - missing entry node (ButtonEvent, CronEvent, or MCPTriggered)");
            return false;
        }
        logger.LogFlow(LogLevelInfo, "Starting execution for flow: " + flow->name);
        return RunNested(flow, startNode, flowsDirectory, cacheDirectory);
    }

    FlowExecutorRunScope scope(this, m_RunThread, m_Running);
    BeginRun(flow, 0, "TriggerFlow");
    bool recordBegun = false;
    bool result = false;
    try
    {
        ReloadEnvironment(flow);
        logger.StartFlowLog(flow->name);
        logger.LogFlow(LogLevelInfo, "Starting execution for flow: " + flow->name);
        SetScriptContext(flow, flowsDirectory, cacheDirectory);
        if (!flow->directory.empty())
        {
            m_ExecutionRecord->Begin(flow->name, flow->directory);
            recordBegun = true;
        }

        if (!startNode)
        {
            m_LastError = "No ButtonEvent, CronEvent, or MCPTriggered node found as entry point";
            logger.LogFlow(LogLevelError,
                           "Flow execution aborted - missing entry node (ButtonEvent, CronEvent, or MCPTriggered)");
            m_Running = false;
            RecordExecutionHistory(flow, false, flowsDirectory);
            logger.EndFlowLog();
            return false;
        }

        m_TriggerNodeId = startNode->id;
        m_TriggerType = startNode->type;
        result = ExecuteNode(startNode, flow, flowsDirectory, cacheDirectory);
    }
    catch (const std::exception& error)
    {
        HandleRunException(error.what());
    }
    catch (...)
    {
        HandleRunException("unknown exception");
    }
    return FinishRun(flow, result, recordBegun, flowsDirectory, true);
}

bool FlowExecutor::ExecuteFromNodeLocked(Flow* flow, int32_t nodeId, const std::string& flowsDirectory,
                                         const std::string& cacheDirectory, const std::string& source)
{
    Logger& logger = Logger::Instance();
    if (!flow || !m_Registry)
    {
        m_LastError = "Invalid flow or node registry";
        logger.Error("Cannot execute from node - invalid flow or registry");
        return false;
    }
    FlowNode* node = flow->FindNode(nodeId);
    if (!node)
    {
        m_LastError = "Node not found: " + std::to_string(nodeId);
        logger.Error("Cannot execute from node - node not found: " + std::to_string(nodeId));
        return false;
    }
    if (!source.empty())
    {
        logger.Info("ExecuteFromNode: source=" + source + ", flow=" + flow->name + ", nodeId=" + std::to_string(nodeId) +
                    ", type=" + node->type);
    }

    if (m_Running)
    {
        logger.Info("Executing from node: " + node->type + " (" + std::to_string(nodeId) + ")");
        return RunNested(flow, node, flowsDirectory, cacheDirectory);
    }

    FlowExecutorRunScope scope(this, m_RunThread, m_Running);
    BeginRun(flow, nodeId, node->type);
    bool recordBegun = false;
    bool result = false;
    try
    {
        ReloadEnvironment(flow);
        SetScriptContext(flow, flowsDirectory, cacheDirectory);
        if (!flow->directory.empty())
        {
            m_ExecutionRecord->Begin(flow->name, flow->directory);
            recordBegun = true;
        }
        logger.StartFlowLog(flow->name);
        logger.Info("Executing from node: " + node->type + " (" + std::to_string(nodeId) + ")");
        result = ExecuteNode(node, flow, flowsDirectory, cacheDirectory);
    }
    catch (const std::exception& error)
    {
        HandleRunException(error.what());
    }
    catch (...)
    {
        HandleRunException("unknown exception");
    }
    return FinishRun(flow, result, recordBegun, flowsDirectory, false);
}

bool FlowExecutor::RunNested(Flow* flow, FlowNode* startNode, const std::string& flowsDirectory,
                             const std::string& cacheDirectory)
{
    if (m_NestingDepth >= kMaxNestedRuns)
    {
        m_LastError = "Nested flow runs exceed the limit of " + std::to_string(kMaxNestedRuns);
        Logger::Instance().LogFlow(LogLevelError, "Cannot start flow " + flow->name + " - " + m_LastError);
        return false;
    }

    // A nested run of another flow must hand the enclosing flow its environment and script
    // context back, or the rest of the enclosing run would work in the other flow's directory.
    const ScriptContext enclosing = m_ScriptContext;
    const auto restore = [&]() {
        --m_NestingDepth;
        if (enclosing.flow && enclosing.flow != flow)
        {
            ReloadEnvironment(enclosing.flow);
            SetScriptContext(enclosing.flow, enclosing.flowsDirectory, enclosing.cacheDirectory);
        }
    };

    ++m_NestingDepth;
    const int failuresBefore = m_FailedNodeCount;
    bool result = false;
    try
    {
        ReloadEnvironment(flow);
        SetScriptContext(flow, flowsDirectory, cacheDirectory);
        result = ExecuteNode(startNode, flow, flowsDirectory, cacheDirectory);
    }
    catch (...)
    {
        restore();
        throw;
    }
    restore();
    return result && m_FailedNodeCount == failuresBefore;
}

void FlowExecutor::BeginRun(Flow* flow, int32_t triggerNodeId, const std::string& triggerType)
{
    m_Running = true;
    m_CurrentFlow = flow;
    m_LastError.clear();
    m_ExecutedNodeCount = 0;
    m_TriggerNodeId = triggerNodeId;
    m_TriggerType = triggerType;
    m_ExecutingNodes.clear();
    m_ExecutingNodes.reserve(flow->nodes.size()); // a chain holds every node at once
    m_RunSave.Begin(*flow);
    m_RunSecrets = SecretMask();
    m_FailedNodeCount = 0;
    m_LastNodeFailure.clear();
    m_NestingDepth = 0;
    m_Indexes.clear();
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

void FlowExecutor::HandleRunException(const std::string& text)
{
    m_LastError = text;
    m_LastNodeFailure = text;
    ++m_FailedNodeCount;
    Logger::Instance().LogFlow(LogLevelError, "Flow execution aborted by an exception: " + text);
}

bool FlowExecutor::FinishRun(Flow* flow, bool startResult, bool recordBegun, const std::string& flowsDirectory,
                             bool logCompletion)
{
    Logger& logger = Logger::Instance();
    try
    {
        // Background work of this run ends inside it: its results belong to this record.
        WaitForAllBackgroundTasks(true);
    }
    catch (const std::exception& error)
    {
        HandleRunException(error.what());
    }

    const bool success = startResult && !RunFailed();
    if (!m_LastNodeFailure.empty())
        m_LastError = m_LastNodeFailure;
    try
    {
        if (recordBegun)
        {
            m_ExecutionRecord->SnapshotState(*m_SessionState);
            m_ExecutionRecord->WriteStateFile(CollectRunSecrets());
        }
        RecordExecutionHistory(flow, success, flowsDirectory);
    }
    catch (const std::exception& error)
    {
        logger.LogFlow(LogLevelError, std::string("Failed to finish the flow run: ") + error.what());
    }
    m_Running = false;
    m_Indexes.clear();
    if (logCompletion)
    {
        if (success)
            logger.LogFlow(LogLevelInfo, "Flow execution completed: " + flow->name);
        else
            logger.LogFlow(LogLevelError, "Flow execution failed: " + flow->name + " (" + RunError() + ")");
    }
    logger.EndFlowLog();
    return success;
}

bool FlowExecutor::RunFailed() const
{
    return m_FailedNodeCount > 0 || m_SessionState->GetString(kFlowResultKey, "") == kFlowResultFailed;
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
    if (m_Running)
        m_RunSecrets.AddEnvironment(m_Environment);
}

const SecretMask& FlowExecutor::CollectRunSecrets()
{
    m_RunSecrets.AddEnvironment(m_Environment);
    m_RunSecrets.AddState(*m_SessionState);
    return m_RunSecrets;
}

void FlowExecutor::SetScriptContext(Flow* flow, const std::string& flowsDirectory, const std::string& cacheDirectory)
{
    m_ScriptContext.flow = flow;
    m_ScriptContext.flowsDirectory = flowsDirectory;
    m_ScriptContext.cacheDirectory = cacheDirectory;
    if (m_ScriptExecutor)
        m_ScriptExecutor->SetFlowContext(this, flow, flowsDirectory, cacheDirectory);
}

void FlowExecutor::RecordExecutionHistory(Flow* flow, bool success, const std::string& flowsDirectory)
{
    if (!flow)
        return;
    ExecutionHistoryEntry entry;
    entry.timestamp = Flow::CurrentUtcTimestamp();
    entry.triggerType = m_TriggerType;
    entry.triggerNodeId = m_TriggerNodeId;
    entry.success = success;
    entry.nodeCount = m_ExecutedNodeCount;
    entry.errorMessage = success ? "" : RunError();

    // Only the run's outputs and its entry go into the file the flow was loaded from, on top of
    // what that file holds now.
    if (m_RunSave.Save(*flow, entry, CollectRunSecrets()))
        Logger::Instance().LogFlow(LogLevelDebug, "Execution history saved to flow.json");
    else
        Logger::Instance().LogFlow(LogLevelWarn, "Failed to save execution history to flow.json");
}

std::string FlowExecutor::GetFailureReason() const
{
    std::unique_lock<std::mutex> lock(m_RunMutex, std::defer_lock);
    if (!OwnsActiveRun())
        lock.lock();
    return m_SessionState->GetString(kFlowFailureReasonKey, "");
}

int FlowExecutor::GetStatusCode() const
{
    std::unique_lock<std::mutex> lock(m_RunMutex, std::defer_lock);
    if (!OwnsActiveRun())
        lock.lock();
    if (!m_SessionState)
        return 500;
    const double code = std::trunc(m_SessionState->GetNumber(kFlowStatusCodeKey, 500.0));
    // Any key can be overwritten by a flow; a value no int holds is no status code.
    if (!(code >= INT_MIN && code <= INT_MAX))
        return 500;
    return static_cast<int>(code);
}

std::string FlowExecutor::GetLastError() const
{
    std::unique_lock<std::mutex> lock(m_RunMutex, std::defer_lock);
    if (!OwnsActiveRun())
        lock.lock();
    return m_LastError;
}

