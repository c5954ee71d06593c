#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/EnvironmentManager.h"
#include "engine/Flow.h"
#include "engine/FlowRunSave.h"
#include "engine/SecretMask.h"

class BaseNodeType;
class LoopNodeType;
class ConfigManager;
class ExecutionRecord;
class FlowIndex;
class NodeRegistry;
class ScriptExecutor;
class SessionState;
struct NodeDefinition;
struct NodeExecutionContext;

// Runs flows synchronously on the caller's thread, from a start node along execution and data
// links. It owns what a run needs beyond the flow: the session state, the execution record, the
// script engine and the flow environment.
//
// Outermost runs from different threads are serialised by a lock held for the whole run; a call
// made on the thread of the active run joins it as a nested run. Node execution is iterative (an
// explicit frame stack), so neither long chains nor loop iterations grow the native stack.
class FlowExecutor
{
public:
    // Work a node hands to a background thread. It runs there and returns the finishing step,
    // which the executor applies on the run's thread: it writes its results into the session
    // state and returns whether the work succeeded (which picks the "Success" or "Failed" path).
    using BackgroundFinish = std::function<bool(SessionState&)>;
    using BackgroundWork = std::function<BackgroundFinish()>;

    FlowExecutor();
    ~FlowExecutor();
    FlowExecutor(const FlowExecutor&) = delete;
    FlowExecutor& operator=(const FlowExecutor&) = delete;

    // Until a registry is set every run is refused. Settings may be null.
    void Initialize(NodeRegistry* registry, ConfigManager* settings);
    // Installs the script engine of script-backed custom nodes; until then such nodes fail.
    void SetScriptExecutor(std::unique_ptr<ScriptExecutor> scriptExecutor);

    // Runs from the flow's first ButtonEvent, CronEvent or MCPTriggered node.
    bool ExecuteFlow(Flow* flow, const std::string& flowsDirectory, const std::string& cacheDirectory);
    // Runs from the given node. The source names the caller in one application log line.
    bool ExecuteFromNode(Flow* flow, int32_t nodeId, const std::string& flowsDirectory,
                         const std::string& cacheDirectory, const std::string& source);

    // The same for a flow that other threads may change or close meanwhile (the editor, while MCP,
    // cron, plugins or the assistant run it): the run keeps the flow alive and holds its FlowLock
    // from start to saved history, so an edit waits for the run or the run for the edit.
    bool ExecuteFlow(const std::shared_ptr<Flow>& flow, const std::string& flowsDirectory,
                     const std::string& cacheDirectory);
    bool ExecuteFromNode(const std::shared_ptr<Flow>& flow, int32_t nodeId, const std::string& flowsDirectory,
                         const std::string& cacheDirectory, const std::string& source);

    // Asks the active run to stop, from any thread: the script it is running fails at once, and so
    // does every script it starts until it ends (the program's end must not wait on a script that
    // never returns). The next outermost run starts without the request.
    void RequestStop();
    // The same for every run from now on, for the end of the program: nothing may wait on a
    // script then.
    void StopAllRuns();

    // Appends a history entry for the run that just ended and saves flow.json.
    void RecordExecutionHistory(Flow* flow, bool success, const std::string& flowsDirectory);

    // The outcome of the last run: "_flow_failure_reason" (empty by default) and
    // "_flow_status_code" (500 by default). Both are reset when an outermost run begins.
    std::string GetFailureReason() const;
    int GetStatusCode() const;
    // The run's error text: a refusal, or the failure of the run's last failing node.
    std::string GetLastError() const;

    // Executes one node of the running flow with its data sources first and then everything its
    // execution links lead to. False only for a missing node or registry, or a type without a
    // definition; a node that fails still returns true (its failure is recorded).
    bool ExecuteNode(FlowNode* node, Flow* flow, const std::string& flowsDirectory, const std::string& cacheDirectory);
    // The links leaving the node from its declared execution outputs, in link-list order.
    std::vector<FlowLink*> GetOutgoingExecutionLinks(Flow* flow, int32_t nodeId, const NodeDefinition* definition);
    // Whether a loop node (a LoopNodeType) left an item for its body.
    bool LoopHasMoreIterations(const FlowNode* node) const;

    // The executor whose run is active on the calling thread, or null.
    static FlowExecutor* ForCurrentThread();
    // Called from a node's Execute: runs the work on a thread of its own. The node's "Continue"
    // links run at once (unless the node chose other outputs); once they are done the executor
    // waits for the work, applies its finishing step and asks the node which outputs follow
    // (BaseNodeType::ChooseAfterBackgroundWork). Outside a run the work and its finishing step run
    // at once. False, with nothing queued, when no thread could be started.
    bool StartBackgroundTask(int32_t nodeId, BackgroundWork work);

    // The store shared by every run of this executor. Only touch it on the run's thread or while
    // no run is active.
    SessionState& GetSessionState() { return *m_SessionState; }
    // The flow environment. It is reloaded from the .env files when an outermost run begins, so
    // edits made between runs last until the next run starts.
    EnvironmentManager& GetFlowEnvironment() { return m_Environment; }
    const std::string& GetTriggerType() const { return m_TriggerType; }
    int GetExecutedNodeCount() const { return m_ExecutedNodeCount; }

    // Nested runs (a script starting a flow that starts a flow ...) stop at this depth, so a flow
    // that starts itself fails instead of exhausting the stack.
    static constexpr int kMaxNestedRuns = 32;

private:
    struct Frame;
    class FrameStack;
    class FollowList;
    struct BackgroundTask;
    struct ScriptContext
    {
        Flow* flow = nullptr;
        std::string flowsDirectory;
        std::string cacheDirectory;
    };

    bool OwnsActiveRun() const;
    bool ExecuteFlowLocked(Flow* flow, const std::string& flowsDirectory, const std::string& cacheDirectory);
    bool ExecuteFromNodeLocked(Flow* flow, int32_t nodeId, const std::string& flowsDirectory,
                               const std::string& cacheDirectory, const std::string& source);
    bool RunNested(Flow* flow, FlowNode* startNode, const std::string& flowsDirectory, const std::string& cacheDirectory);
    void BeginRun(Flow* flow, int32_t triggerNodeId, const std::string& triggerType);
    // Ends an outermost run: waits for background work, writes the record and the history.
    bool FinishRun(Flow* flow, bool startResult, bool recordBegun, const std::string& flowsDirectory, bool logCompletion);
    void HandleRunException(const std::string& text);
    void WireScriptExecutor();
    void ReloadEnvironment(const Flow* flow);
    // The secrets the run met: those of its environments so far and of the session state now.
    const SecretMask& CollectRunSecrets();
    void SetScriptContext(Flow* flow, const std::string& flowsDirectory, const std::string& cacheDirectory);
    bool RunFailed() const;
    std::string RunError() const;

    // The frame machine behind ExecuteNode.
    void PushFrame(FrameStack& frames, size_t& depth, FlowNode* node, Flow* flow);
    void RunDependencies(FrameStack& frames, size_t& depth, Flow* flow);
    NodeExecutionContext MakeContext(Frame& frame, Flow* flow, const std::string& flowsDirectory,
                                     const std::string& cacheDirectory);
    bool RunNodeBody(Frame& frame, Flow* flow, const std::string& flowsDirectory, const std::string& cacheDirectory,
                     bool reentered);
    void PlanLinks(Frame& frame, Flow* flow);
    void PlanBackgroundCompletion(Frame& frame, Flow* flow, const std::string& flowsDirectory,
                                  const std::string& cacheDirectory);
    void AfterLinks(Frame& frame, Flow* flow, const std::string& flowsDirectory, const std::string& cacheDirectory);
    bool LoopHasMore(const FlowNode* node, const LoopNodeType* loop) const;
    void FollowNextLink(FrameStack& frames, size_t& depth, Flow* flow);
    void CollectExecutionLinks(Flow* flow, int32_t nodeId, const NodeDefinition* definition, FollowList& out);
    // The run's lookups over a flow, rebuilt when nodes or links were added or removed.
    const FlowIndex& IndexOf(const Flow* flow);
    bool IsExecuting(const Flow* flow, int32_t nodeId) const;
    const std::string& OutputKey(int32_t nodeId, const std::string& pin);

    bool WaitForBackgroundTask(const std::shared_ptr<BackgroundTask>& task);
    void WaitForAllBackgroundTasks(bool applyResults);

    NodeRegistry* m_Registry = nullptr;
    ConfigManager* m_Settings = nullptr;
    std::unique_ptr<SessionState> m_SessionState;
    std::unique_ptr<ExecutionRecord> m_ExecutionRecord;
    std::unique_ptr<ScriptExecutor> m_ScriptExecutor;
    EnvironmentManager m_Environment;
    bool m_Running = false;
    std::string m_LastError;
    Flow* m_CurrentFlow = nullptr;
    int m_ExecutedNodeCount = 0;
    int32_t m_TriggerNodeId = 0;
    std::string m_TriggerType;
    // Keyed by flow as well as id: a nested run of another flow reuses the same node ids.
    struct ExecutingKeyHash
    {
        // Node ids mostly come in sequence: keeping neighbours in neighbouring buckets keeps a
        // long chain's lookups in cache, where a scrambling hash sent each one to a random bucket.
        size_t operator()(const std::pair<const Flow*, int32_t>& key) const
        {
            return std::hash<const void*>()(key.first) * 31 + static_cast<uint32_t>(key.second);
        }
    };
    std::unordered_set<std::pair<const Flow*, int32_t>, ExecutingKeyHash> m_ExecutingNodes;
    FlowRunSave m_RunSave;
    // Secrets of every environment the active run loaded (a nested run of another flow replaces
    // the flow environment for a while), so a value copied from one is still known at the end.
    SecretMask m_RunSecrets;

    // Failures of the active outermost run; the error slot itself is cleared before every node.
    int m_FailedNodeCount = 0;
    std::string m_LastNodeFailure;
    int m_NestingDepth = 0;
    std::atomic<bool> m_StoppingAllRuns{false};
    ScriptContext m_ScriptContext;
    std::string m_KeyScratch;
    std::unordered_map<const Flow*, std::unique_ptr<FlowIndex>> m_Indexes;

    // Serialises outermost runs; m_RunThread names the thread that holds it.
    mutable std::mutex m_RunMutex;
    std::atomic<std::thread::id> m_RunThread{};

    mutable std::mutex m_TaskMutex;
    std::condition_variable m_TaskDone;
    std::list<std::shared_ptr<BackgroundTask>> m_Tasks;
    uint64_t m_TasksStarted = 0; // written on the run's thread only
    const Flow* m_NodeFlow = nullptr;
};
