#include "engine/FlowExecutor.h"

#include "core/ConfigManager.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/Logger.h"
#include "core/PathManager.h"
#include "engine/BaseNodeType.h"
#include "engine/ExecutionRecord.h"
#include "engine/FlowControlNodeTypes.h"
#include "engine/LoopNodeType.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeRegistry.h"
#include "engine/ScriptExecutor.h"
#include "engine/SessionState.h"

namespace
{
thread_local FlowExecutor* t_CurrentExecutor = nullptr;

constexpr std::string_view kExecOutPrefix = "exec_out_";

// Carries an exception out of node execution once its node has been recorded as failed, so that
// enclosing executions pass it on without recording it again.
class NodeExecutionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

bool DebugOn()
{
    return Logger::Instance().GetLevel() >= LogLevelDebug;
}

void LogFlowDebug(const std::string& message)
{
    Logger::Instance().LogFlow(LogLevelDebug, message);
}

bool IsEventTypeWithTriggerLine(const std::string& type)
{
    return type == "ButtonEvent" || type == "TriggerFlow" || type == "CronEvent";
}

bool IsDeclaredExecutionOutput(const std::string& fromPin, const NodeDefinition& definition)
{
    if (fromPin.size() < kExecOutPrefix.size() || fromPin.compare(0, kExecOutPrefix.size(), kExecOutPrefix) != 0)
        return false;
    const std::string_view name = std::string_view(fromPin).substr(kExecOutPrefix.size());
    for (const PinDefinition& pin : definition.executionOutputs)
    {
        if (pin.name == name)
            return true;
    }
    return false;
}

std::string SecondsText(double seconds)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f", seconds);
    return buffer;
}

// A command's exit code as the session state holds it (a double), truncated toward zero. A value
// no int holds (a flow can overwrite the key with anything) reads as -1, a failed command.
int ExitCodeOf(const SessionState& state, const std::string& key)
{
    const double code = std::trunc(state.GetNumber(key, -1.0));
    if (!(code >= INT_MIN && code <= INT_MAX))
        return -1;
    return static_cast<int>(code);
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}

enum class FrameStage
{
    Dependencies,
    Run,
    Links,
    AfterLinks,
    Done,
};

enum class LinkMode
{
    Plain,
    Branch,
    Commandline,
    Loop,
};

struct FlowExecutor::BackgroundTask
{
    uint64_t serial = 0;
    const Flow* flow = nullptr;
    int32_t nodeId = 0;
    std::thread thread;
    bool done = false; // guarded by m_TaskMutex until the thread is joined
    BackgroundFinish finish;
};

// One node execution in progress. Frames live in a vector that is reused as the stack grows and
// shrinks, so their link lists keep their capacity across nodes.
struct FlowExecutor::Frame
{
    FlowNode* node = nullptr;
    std::shared_ptr<const NodeDefinition> definition;
    std::shared_ptr<BaseNodeType> handler;
    LoopNodeType* loop = nullptr;
    bool isLoop = false;
    bool loopDoPass = false;
    FrameStage stage = FrameStage::Done;
    size_t cursor = 0;
    std::vector<size_t> follow; // indices into the flow's links, in link-list order
    LinkMode mode = LinkMode::Plain;
    std::string followLine;  // the Commandline debug line logged per followed link
    bool markContinueFired = false;
    std::vector<std::shared_ptr<BackgroundTask>> tasks;
    bool tasksFinished = false;
    bool result = true;
    std::chrono::steady_clock::time_point start;
};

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

FlowExecutor* FlowExecutor::ForCurrentThread()
{
    return t_CurrentExecutor;
}

bool FlowExecutor::OwnsActiveRun() const
{
    return m_RunThread.load() == std::this_thread::get_id();
}

// ---------------------------------------------------------------------------------------------
// Entry points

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
        if (node.type == "ButtonEvent" || node.type == "CronEvent" || node.type == "MCPTriggered")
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
    m_FailedNodeCount = 0;
    m_LastNodeFailure.clear();
    m_NestingDepth = 0;
    // The outcome keys describe this run only; a code left by an earlier run must not be
    // reported for this one.
    m_SessionState->Remove("_flow_result");
    m_SessionState->Remove("_flow_failure_reason");
    m_SessionState->Remove("_flow_status_code");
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
            m_ExecutionRecord->WriteStateFile();
        }
        RecordExecutionHistory(flow, success, flowsDirectory);
    }
    catch (const std::exception& error)
    {
        logger.LogFlow(LogLevelError, std::string("Failed to finish the flow run: ") + error.what());
    }
    m_Running = false;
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
    return m_FailedNodeCount > 0 || m_SessionState->GetString("_flow_result", "") == "failed";
}

std::string FlowExecutor::RunError() const
{
    if (!m_LastError.empty())
        return m_LastError;
    if (m_SessionState->GetString("_flow_result", "") == "failed")
        return m_SessionState->GetString("_flow_failure_reason", "");
    return "";
}

void FlowExecutor::ReloadEnvironment(const Flow* flow)
{
    // The setting may change between runs; .env references read the process only when allowed.
    m_Environment.SetEnvAccess(m_Settings && m_Settings->m_EnvAccess.load());
    m_Environment.LoadEnvironment(PathManager::GetExecutableDirectory(), flow->directory);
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
    flow->AddHistoryEntry(entry);

    // The flow is saved where it was loaded from; a flow never saved has nowhere to go yet.
    if (flow->directory.empty())
    {
        Logger::Instance().LogFlow(LogLevelWarn, "Failed to save execution history to flow.json");
        return;
    }
    const std::string path = (std::filesystem::path(flow->directory) / "flow.json").string();
    if (Flow::SaveToFile(flow, path))
        Logger::Instance().LogFlow(LogLevelDebug, "Execution history saved to flow.json");
    else
        Logger::Instance().LogFlow(LogLevelWarn, "Failed to save execution history to flow.json");
}

std::string FlowExecutor::GetFailureReason() const
{
    std::unique_lock<std::mutex> lock(m_RunMutex, std::defer_lock);
    if (!OwnsActiveRun())
        lock.lock();
    return m_SessionState->GetString("_flow_failure_reason", "");
}

int FlowExecutor::GetStatusCode() const
{
    std::unique_lock<std::mutex> lock(m_RunMutex, std::defer_lock);
    if (!OwnsActiveRun())
        lock.lock();
    if (!m_SessionState)
        return 500;
    const double code = std::trunc(m_SessionState->GetNumber("_flow_status_code", 500.0));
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

// ---------------------------------------------------------------------------------------------
// Node execution

bool FlowExecutor::IsExecuting(const Flow* flow, int32_t nodeId) const
{
    return m_ExecutingNodes.count({flow, nodeId}) != 0;
}

const std::string& FlowExecutor::OutputKey(int32_t nodeId, const std::string& pin)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof(digits), nodeId).ptr;
    m_KeyScratch.assign("node_");
    m_KeyScratch.append(digits, end);
    m_KeyScratch.push_back('_');
    m_KeyScratch.append(pin);
    return m_KeyScratch;
}

bool FlowExecutor::ExecuteNode(FlowNode* node, Flow* flow, const std::string& flowsDirectory,
                               const std::string& cacheDirectory)
{
    if (!node || !m_Registry)
        return false;
    if (IsExecuting(flow, node->id))
    {
        if (DebugOn())
            LogFlowDebug("Node " + std::to_string(node->id) + " is already being executed, skipping");
        return true;
    }

    // An explicit stack instead of recursion: a chain of nodes or a loop of a million
    // iterations runs in constant native stack.
    std::vector<Frame> frames;
    size_t depth = 0;
    bool rootResult = true;
    PushFrame(frames, depth, node, flow);
    try
    {
        while (depth > 0)
        {
            Frame& frame = frames[depth - 1];
            switch (frame.stage)
            {
            case FrameStage::Dependencies:
                RunDependencies(frames, depth, flow);
                break;
            case FrameStage::Run:
                RunNodeBody(frame, flow, flowsDirectory, cacheDirectory, false);
                PlanLinks(frame, flow);
                break;
            case FrameStage::Links:
                FollowNextLink(frames, depth, flow);
                break;
            case FrameStage::AfterLinks:
                AfterLinks(frame, flow, flowsDirectory, cacheDirectory);
                break;
            case FrameStage::Done:
                m_ExecutingNodes.erase({flow, frame.node->id});
                if (depth == 1)
                    rootResult = frame.result;
                --depth;
                break;
            }
        }
    }
    catch (const NodeExecutionError&)
    {
        for (size_t i = 0; i < depth; ++i)
            m_ExecutingNodes.erase({flow, frames[i].node->id});
        throw;
    }
    catch (const std::exception& error)
    {
        // The node on top of the stack is the one whose execution threw.
        const Frame& top = frames[depth - 1];
        const std::string message =
            "Exception in node " + top.node->type + " (" + std::to_string(top.node->id) + "): " + error.what();
        m_ExecutionRecord->AddLogEntry(top.node->id, false, SecondsSince(top.start), message);
        for (size_t i = 0; i < depth; ++i)
            m_ExecutingNodes.erase({flow, frames[i].node->id});
        throw NodeExecutionError(message);
    }
    return rootResult;
}

void FlowExecutor::PushFrame(std::vector<Frame>& frames, size_t& depth, FlowNode* node, Flow* flow)
{
    if (depth == frames.size())
        frames.emplace_back();
    Frame& frame = frames[depth++];
    frame.node = node;
    frame.handler.reset();
    frame.loop = nullptr;
    frame.isLoop = false;
    frame.loopDoPass = false;
    frame.cursor = 0;
    frame.follow.clear();
    frame.mode = LinkMode::Plain;
    frame.followLine.clear();
    frame.markContinueFired = false;
    frame.tasks.clear();
    frame.tasksFinished = false;
    frame.result = true;

    m_ExecutingNodes.emplace(flow, node->id);
    ++m_ExecutedNodeCount;
    frame.start = std::chrono::steady_clock::now();

    frame.definition = m_Registry->GetNodeDefinition(node->type);
    if (!frame.definition)
    {
        m_LastError = "Node definition not found: " + node->type;
        m_LastNodeFailure = m_LastError;
        ++m_FailedNodeCount;
        m_ExecutionRecord->AddLogEntry(node->id, false, 0.0, m_LastError);
        Logger::Instance().LogFlow(LogLevelError, "Node definition missing for " + node->type);
        frame.result = false;
        frame.stage = FrameStage::Done;
        return;
    }
    frame.stage = FrameStage::Dependencies;
}

void FlowExecutor::RunDependencies(std::vector<Frame>& frames, size_t& depth, Flow* flow)
{
    Frame& frame = frames[depth - 1];
    const std::vector<PinDefinition>& inputs = frame.definition->inputs;
    while (frame.cursor < inputs.size())
    {
        const PinDefinition& pin = inputs[frame.cursor++];
        // Only the first link into a pin counts.
        const FlowLink* link = nullptr;
        for (const FlowLink& candidate : flow->links)
        {
            if (candidate.toNode == frame.node->id && candidate.toPin == pin.name)
            {
                link = &candidate;
                break;
            }
        }
        if (!link)
            continue;
        FlowNode* source = flow->FindNode(link->fromNode);
        if (!source || IsExecuting(flow, source->id))
            continue;
        if (m_SessionState->Contains(OutputKey(source->id, link->fromPin)))
            continue;
        const std::shared_ptr<const NodeDefinition> sourceDefinition = m_Registry->GetNodeDefinition(source->type);
        if (!sourceDefinition)
            continue;
        // A source that published any output has run already.
        bool published = false;
        for (const PinDefinition& output : sourceDefinition->outputs)
        {
            if (m_SessionState->Contains(OutputKey(source->id, output.name)))
            {
                published = true;
                break;
            }
        }
        if (published)
            continue;

        if (DebugOn())
        {
            LogFlowDebug("Executing data dependency node " + source->type + " (" + std::to_string(source->id) +
                         ") before " + frame.node->type + " (" + std::to_string(frame.node->id) + ")");
        }
        PushFrame(frames, depth, source, flow); // invalidates `frame`
        return;
    }
    frame.stage = FrameStage::Run;
}

bool FlowExecutor::RunNodeBody(Frame& frame, Flow* flow, const std::string& flowsDirectory,
                               const std::string& cacheDirectory, bool reentered)
{
    FlowNode* node = frame.node;
    const NodeDefinition& definition = *frame.definition;
    if (reentered)
    {
        ++m_ExecutedNodeCount;
        frame.start = std::chrono::steady_clock::now();
    }
    else
    {
        frame.handler = m_Registry->GetExecutionHandler(node->type);
        frame.loop = dynamic_cast<LoopNodeType*>(frame.handler.get());
        frame.isLoop = frame.loop || node->type == "Foreach" || node->type == "DoN";
    }

    // Each node starts with an empty error slot, so a failure is never blamed on the wrong node.
    m_LastError.clear();
    m_NodeFlow = flow;
    const uint64_t tasksBefore = m_TasksStarted;
    bool failed = false;
    Logger& logger = Logger::Instance();

    if (frame.handler)
    {
        NodeExecutionContext context;
        context.node = node;
        context.flow = flow;
        context.sessionState = m_SessionState.get();
        context.scriptExecutor = m_ScriptExecutor.get();
        context.executionRecord = m_ExecutionRecord.get();
        context.registry = m_Registry;
        context.config = m_Settings;
        context.environment = &m_Environment;
        context.flowsDir = &flowsDirectory;
        context.cacheDir = &cacheDirectory;
        context.error = &m_LastError;

        bool succeeded = false;
        if (frame.loop)
            succeeded = frame.loop->ExecuteLoop(
                context, reentered ? LoopNodeType::LoopEntry::Next : LoopNodeType::LoopEntry::Start);
        else
            succeeded = frame.handler->Execute(context);

        // Returning false without a message is not a failure (for example a command left empty).
        if (!succeeded && !m_LastError.empty())
        {
            failed = true;
            logger.LogFlow(LogLevelError, "Node execution failed for " + node->type + ": " + m_LastError);
        }
    }
    else if (!definition.script.empty() && node->type != "ButtonEvent" && node->type != "CronEvent")
    {
        failed = RunScriptNode(frame, flow, flowsDirectory, cacheDirectory);
    }

    const double duration = SecondsSince(frame.start);
    if (failed)
    {
        ++m_FailedNodeCount;
        m_LastNodeFailure = m_LastError;
        m_ExecutionRecord->AddLogEntry(node->id, false, duration, m_LastError);
    }
    else
    {
        m_ExecutionRecord->AddLogEntry(node->id, true, duration, std::string());
    }

    if (IsEventTypeWithTriggerLine(node->type))
        logger.LogFlow(LogLevelInfo, node->type + " node triggered - following execution links");
    else if (DebugOn())
        LogFlowDebug("Executed node " + node->type + " (" + std::to_string(node->id) + ") in " + SecondsText(duration) +
                     "s");

    if (m_TasksStarted != tasksBefore)
    {
        std::lock_guard<std::mutex> lock(m_TaskMutex);
        for (const std::shared_ptr<BackgroundTask>& task : m_Tasks)
        {
            if (task->serial >= tasksBefore && task->nodeId == node->id && task->flow == flow)
                frame.tasks.push_back(task);
        }
    }
    return failed;
}

bool FlowExecutor::RunScriptNode(Frame& frame, Flow* flow, const std::string& flowsDirectory,
                                 const std::string& cacheDirectory)
{
    namespace fs = std::filesystem;
    FlowNode* node = frame.node;
    const NodeDefinition& definition = *frame.definition;
    Logger& logger = Logger::Instance();

    // The flow's own nodes directory first, then the global one.
    std::error_code error;
    std::string scriptPath;
    if (!flow->directory.empty())
    {
        const fs::path local = fs::path(flow->directory) / "nodes" / definition.script;
        if (fs::exists(local, error))
            scriptPath = local.string();
    }
    if (scriptPath.empty())
    {
        const fs::path global = fs::path(flowsDirectory) / "nodes" / definition.script;
        if (!fs::exists(global, error))
        {
            logger.LogFlow(LogLevelWarn, "Script file not found for " + node->type + ": " + global.string() +
                                             " - continuing without script");
            return false;
        }
        scriptPath = global.string();
    }

    if (!m_ScriptExecutor)
    {
        m_LastError = "Luau script engine not available: cannot run " + scriptPath;
        logger.LogFlow(LogLevelError, "Script execution failed for " + node->type + ": " + m_LastError);
        return true;
    }

    // Inputs follow each link to the pin it names, like every other node's inputs.
    NodeExecutionContext context;
    context.node = node;
    context.flow = flow;
    context.sessionState = m_SessionState.get();
    std::map<std::string, std::string> inputs;
    for (const PinDefinition& pin : definition.inputs)
        inputs[pin.name] = context.GetInput(pin.name, "");

    std::map<std::string, std::string> outputs;
    m_ScriptExecutor->SetFlowContext(this, flow, flowsDirectory, cacheDirectory);
    if (!m_ScriptExecutor->ExecuteFile(scriptPath, inputs, outputs))
    {
        m_LastError = m_ScriptExecutor->GetLastError();
        if (m_LastError.empty())
            m_LastError = "Script execution failed";
        logger.LogFlow(LogLevelError, "Script execution failed for " + node->type + ": " + m_LastError);
        return true;
    }
    for (const auto& [key, value] : outputs)
    {
        m_SessionState->SetString(OutputKey(node->id, key), value);
        node->properties[key] = value;
    }
    return false;
}

void FlowExecutor::CollectExecutionLinks(Flow* flow, int32_t nodeId, const NodeDefinition* definition,
                                         std::vector<size_t>& out)
{
    const bool debug = DebugOn();
    const std::string id = debug || !definition ? std::to_string(nodeId) : std::string();
    if (!definition)
        Logger::Instance().LogFlow(LogLevelWarn, "No node definition found for node " + id);
    else if (debug)
    {
        for (const PinDefinition& pin : definition->executionOutputs)
            LogFlowDebug("Node " + id + " has execution output pin: exec_out_" + pin.name);
    }

    for (size_t i = 0; i < flow->links.size(); ++i)
    {
        const FlowLink& link = flow->links[i];
        if (link.fromNode != nodeId)
            continue;
        if (debug)
            LogFlowDebug("Checking link from node " + id + ", fromPin=" + link.fromPin);
        if (definition && IsDeclaredExecutionOutput(link.fromPin, *definition))
        {
            if (debug)
                LogFlowDebug("Found execution link: fromPin=" + link.fromPin + ", toNode=" + std::to_string(link.toNode));
            out.push_back(i);
        }
    }
}

std::vector<FlowLink*> FlowExecutor::GetOutgoingExecutionLinks(Flow* flow, int32_t nodeId,
                                                               const NodeDefinition* definition)
{
    std::vector<FlowLink*> links;
    if (!flow)
        return links;
    std::vector<size_t> indices;
    CollectExecutionLinks(flow, nodeId, definition, indices);
    for (size_t index : indices)
        links.push_back(&flow->links[index]);
    return links;
}

namespace
{
void KeepLinksFrom(std::vector<size_t>& follow, const Flow& flow, std::string_view pin)
{
    size_t kept = 0;
    for (size_t index : follow)
    {
        if (flow.links[index].fromPin == pin)
            follow[kept++] = index;
    }
    follow.resize(kept);
}
}

void FlowExecutor::PlanLinks(Frame& frame, Flow* flow)
{
    FlowNode* node = frame.node;
    frame.follow.clear();
    frame.cursor = 0;
    frame.followLine.clear();
    frame.markContinueFired = false;
    frame.stage = FrameStage::Links;
    CollectExecutionLinks(flow, node->id, frame.definition.get(), frame.follow);
    if (DebugOn())
    {
        LogFlowDebug("Found " + std::to_string(frame.follow.size()) + " outgoing execution links from node " +
                     std::to_string(node->id));
    }

    const std::string& type = node->type;
    const bool isCommandline = type == "Commandline";
    if (!frame.tasks.empty())
    {
        // Work still running in the background: "Continue" now, "Success"/"Failed" once it ends.
        frame.mode = isCommandline ? LinkMode::Commandline : LinkMode::Plain;
        KeepLinksFrom(frame.follow, *flow, "exec_out_Continue");
        if (isCommandline)
        {
            frame.followLine = "Commandline: Command started, following Continue output immediately";
            frame.markContinueFired = true;
        }
    }
    else if (type == "Branch")
    {
        NodeExecutionContext context;
        context.node = node;
        context.flow = flow;
        context.sessionState = m_SessionState.get();
        frame.mode = LinkMode::Branch;
        KeepLinksFrom(frame.follow, *flow, BranchNodeType::ChosenPin(context.GetInput("Condition", "false")));
    }
    else if (isCommandline)
    {
        // A command of this node that is not this execution's: decide from its recorded state.
        const std::string prefix = "cmdline_" + std::to_string(node->id);
        const bool running = m_SessionState->GetBool(prefix + "_running", false);
        const bool completed = m_SessionState->GetBool(prefix + "_completed", false);
        const bool continueFired = m_SessionState->GetBool(prefix + "_continue_fired", false);
        const int exitCode = ExitCodeOf(*m_SessionState, prefix + "_exitcode");
        frame.mode = LinkMode::Commandline;
        if (running && !continueFired)
        {
            KeepLinksFrom(frame.follow, *flow, "exec_out_Continue");
            frame.followLine = "Commandline: Command started, following Continue output immediately";
            frame.markContinueFired = true;
        }
        else if (completed && exitCode == 0)
        {
            KeepLinksFrom(frame.follow, *flow, "exec_out_Success");
            frame.followLine = "Commandline: Command succeeded (exit code 0), following Success output";
        }
        else if (completed)
        {
            KeepLinksFrom(frame.follow, *flow, "exec_out_Failed");
            frame.followLine = "Commandline: Command failed (exit code " + std::to_string(exitCode) +
                               "), following Failed output";
        }
        else
        {
            frame.follow.clear();
        }
    }
    else if (frame.isLoop)
    {
        frame.mode = LinkMode::Loop;
        frame.loopDoPass = LoopHasMore(node, frame.loop);
        KeepLinksFrom(frame.follow, *flow, frame.loopDoPass ? "exec_out_Do" : "exec_out_Continue");
    }
    else
    {
        frame.mode = LinkMode::Plain;
    }
}

void FlowExecutor::FollowNextLink(std::vector<Frame>& frames, size_t& depth, Flow* flow)
{
    Frame& frame = frames[depth - 1];
    if (frame.cursor >= frame.follow.size())
    {
        frame.stage = FrameStage::AfterLinks;
        return;
    }
    const FlowLink& link = flow->links[frame.follow[frame.cursor++]];
    const bool debug = DebugOn();

    if (frame.mode == LinkMode::Commandline)
    {
        if (debug && !frame.followLine.empty())
            LogFlowDebug(frame.followLine);
        if (frame.markContinueFired)
            m_SessionState->SetBool("cmdline_" + std::to_string(frame.node->id) + "_continue_fired", true);
    }
    else if (debug)
    {
        LogFlowDebug("Following execution link: fromPin=" + link.fromPin + ", toNode=" + std::to_string(link.toNode) +
                     ", toPin=" + link.toPin);
    }

    FlowNode* target = flow->FindNode(link.toNode);
    if (!target)
    {
        if (frame.mode == LinkMode::Plain || frame.mode == LinkMode::Branch)
        {
            Logger::Instance().LogFlow(LogLevelWarn,
                                       "Connected node not found for link to node " + std::to_string(link.toNode));
        }
        return;
    }
    if (debug)
        LogFlowDebug("Executing connected node: " + target->type + " (" + std::to_string(target->id) + ")");
    if (IsExecuting(flow, target->id))
    {
        // A cycle, or a loop body linking back into its loop node, which drives the loop itself.
        if (debug)
            LogFlowDebug("Node " + std::to_string(target->id) + " is already being executed, skipping");
        return;
    }
    PushFrame(frames, depth, target, flow); // invalidates `frame`
}

void FlowExecutor::AfterLinks(Frame& frame, Flow* flow, const std::string& flowsDirectory,
                              const std::string& cacheDirectory)
{
    if (frame.isLoop && frame.loopDoPass)
    {
        // Advance the loop in place: the node is re-entered from its body, not started again,
        // and the native stack does not grow with the iterations.
        if (LoopHasMore(frame.node, frame.loop) && DebugOn())
            LogFlowDebug("Loop has more iterations, re-executing loop node");
        if (RunNodeBody(frame, flow, flowsDirectory, cacheDirectory, true))
        {
            // An advance that failed would otherwise repeat the same item forever.
            frame.stage = FrameStage::Done;
            return;
        }
        PlanLinks(frame, flow);
        return;
    }
    if (!frame.tasks.empty() && !frame.tasksFinished)
    {
        PlanBackgroundCompletion(frame, flow);
        return;
    }
    frame.stage = FrameStage::Done;
}

void FlowExecutor::PlanBackgroundCompletion(Frame& frame, Flow* flow)
{
    bool succeeded = true;
    for (const std::shared_ptr<BackgroundTask>& task : frame.tasks)
        succeeded = WaitForBackgroundTask(task) && succeeded;
    frame.tasksFinished = true;

    frame.follow.clear();
    frame.cursor = 0;
    frame.markContinueFired = false;
    frame.stage = FrameStage::Links;
    CollectExecutionLinks(flow, frame.node->id, frame.definition.get(), frame.follow);
    if (frame.node->type == "Commandline")
    {
        const int exitCode =
            ExitCodeOf(*m_SessionState, "cmdline_" + std::to_string(frame.node->id) + "_exitcode");
        succeeded = exitCode == 0;
        frame.mode = LinkMode::Commandline;
        frame.followLine = succeeded ? "Commandline: Command succeeded (exit code 0), following Success output"
                                     : "Commandline: Command failed (exit code " + std::to_string(exitCode) +
                                           "), following Failed output";
    }
    KeepLinksFrom(frame.follow, *flow, succeeded ? "exec_out_Success" : "exec_out_Failed");
}

bool FlowExecutor::LoopHasMore(const FlowNode* node, const LoopNodeType* loop) const
{
    if (!node || !m_SessionState)
        return false;
    const std::string id = std::to_string(node->id);
    if (node->type == "Foreach")
    {
        const std::string key = "foreach_" + id + "_state";
        if (!m_SessionState->Contains(key))
            return false;
        const nlohmann::json state = m_SessionState->GetJson(key, nlohmann::json::object());
        if (!state.is_object() || state.empty())
            return false;
        const auto mode = state.find("mode");
        return mode != state.end() && mode->is_string() && mode->get<std::string>() == "iterating";
    }
    if (node->type == "DoN")
    {
        const std::string modeKey = "don_" + id + "_mode";
        if (!m_SessionState->Contains(modeKey) || m_SessionState->GetString(modeKey, "") != "iterating")
            return false;
        return m_SessionState->GetNumber("don_" + id + "_count", 0.0) <=
               m_SessionState->GetNumber("don_" + id + "_total", 0.0);
    }
    return loop && loop->HasMoreIterations(*m_SessionState, node->id);
}

bool FlowExecutor::LoopHasMoreIterations(const FlowNode* node) const
{
    if (!node)
        return false;
    const LoopNodeType* loop = nullptr;
    std::shared_ptr<BaseNodeType> handler;
    if (m_Registry)
    {
        handler = m_Registry->GetExecutionHandler(node->type);
        loop = dynamic_cast<const LoopNodeType*>(handler.get());
    }
    return LoopHasMore(node, loop);
}

// ---------------------------------------------------------------------------------------------
// Background work

void FlowExecutor::StartBackgroundTask(int32_t nodeId, BackgroundWork work)
{
    if (!OwnsActiveRun())
    {
        // No run of ours on this thread: do the work here, under the run lock like any run.
        std::lock_guard<std::mutex> lock(m_RunMutex);
        BackgroundFinish finish = work();
        if (finish)
            finish(*m_SessionState);
        return;
    }

    auto task = std::make_shared<BackgroundTask>();
    task->serial = m_TasksStarted++;
    task->flow = m_NodeFlow;
    task->nodeId = nodeId;
    {
        std::lock_guard<std::mutex> lock(m_TaskMutex);
        m_Tasks.push_back(task);
    }
    // The worker never touches the session state: its results are applied on the run's thread.
    task->thread = std::thread([this, task, work = std::move(work)]() {
        BackgroundFinish finish;
        try
        {
            finish = work();
        }
        catch (const std::exception& error)
        {
            const std::string text = error.what();
            finish = [text](SessionState&) {
                Logger::Instance().LogFlow(LogLevelError, "Background task failed: " + text);
                return false;
            };
        }
        catch (...)
        {
            finish = [](SessionState&) { return false; };
        }
        std::lock_guard<std::mutex> lock(m_TaskMutex);
        task->finish = std::move(finish);
        task->done = true;
        m_TaskDone.notify_all();
    });
}

bool FlowExecutor::WaitForBackgroundTask(const std::shared_ptr<BackgroundTask>& task)
{
    {
        std::unique_lock<std::mutex> lock(m_TaskMutex);
        m_TaskDone.wait(lock, [&]() { return task->done; });
        m_Tasks.remove(task);
    }
    if (task->thread.joinable())
        task->thread.join();
    BackgroundFinish finish = std::move(task->finish);
    return finish ? finish(*m_SessionState) : false;
}

void FlowExecutor::WaitForAllBackgroundTasks(bool applyResults)
{
    for (;;)
    {
        std::shared_ptr<BackgroundTask> task;
        {
            std::lock_guard<std::mutex> lock(m_TaskMutex);
            if (m_Tasks.empty())
                return;
            task = m_Tasks.front();
        }
        if (applyResults)
        {
            WaitForBackgroundTask(task);
            continue;
        }
        {
            std::unique_lock<std::mutex> lock(m_TaskMutex);
            m_TaskDone.wait(lock, [&]() { return task->done; });
            m_Tasks.remove(task);
        }
        if (task->thread.joinable())
            task->thread.join();
    }
}
