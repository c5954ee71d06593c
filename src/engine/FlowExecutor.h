#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/EnvironmentManager.h"
#include "core/RunPaths.h"
#include "engine/BackgroundTasks.h"
#include "engine/Flow.h"
#include "engine/FlowRunSave.h"
#include "engine/RunOutcome.h"
#include "engine/SecretMask.h"

class ConfigManager;
class ExecutionRecord;
class FlowRun;
class NodeRegistry;
class ScriptExecutor;
class SessionState;

// The flow a run works on, as its caller holds it. A plain pointer is for a flow that no other
// thread touches during the run. A shared pointer is for a flow that other threads may change or
// close meanwhile (the editor, while MCP, cron, plugins or the assistant run it): the run keeps it
// alive and holds its FlowLock from start to saved history, so an edit waits for the run or the run
// for the edit.
class FlowRef
{
public:
    FlowRef(Flow* flow) : m_Flow(flow) {}
    FlowRef(std::shared_ptr<Flow> flow) : m_Shared(std::move(flow)), m_Flow(m_Shared.get()) {}
    FlowRef(std::nullptr_t) {}

    Flow* Get() const { return m_Flow; }
    bool IsShared() const { return m_Shared != nullptr; }

private:
    std::shared_ptr<Flow> m_Shared;
    Flow* m_Flow = nullptr;
};

// Runs flows synchronously on the caller's thread, from a start node along execution and data
// links. It owns what a run needs beyond the flow: the session state, the execution record, the
// script engine, the flow environment and the background work of asynchronous nodes; each
// outermost run walks its nodes in a run object of its own (FlowRun).
//
// Outermost runs from different threads are serialised by a lock held for the whole run; a call
// made on the thread of the active run joins it as a nested run.
class FlowExecutor : public BackgroundWorkHost
{
public:
    // Work an asynchronous node hands to a background thread (see AsyncNodeType). It runs there
    // and returns the finishing step, which the executor applies on the run's thread: it writes
    // the results into the session state and returns whether the work succeeded.
    using BackgroundFinish = BackgroundTasks::Finish;
    using BackgroundWork = BackgroundTasks::Work;

    FlowExecutor();
    ~FlowExecutor();
    FlowExecutor(const FlowExecutor&) = delete;
    FlowExecutor& operator=(const FlowExecutor&) = delete;

    // Until a registry is set every run is refused. Settings may be null.
    void Initialize(NodeRegistry* registry, ConfigManager* settings);
    // Installs the script engine of script-backed custom nodes; until then such nodes fail.
    void SetScriptExecutor(std::unique_ptr<ScriptExecutor> scriptExecutor);

    // Runs from the flow's first ButtonEvent, CronEvent or MCPTriggered node.
    RunOutcome ExecuteFlow(const FlowRef& flow, const RunPaths& paths);
    // Runs from the given node. The source names the caller in one application log line.
    RunOutcome ExecuteFromNode(const FlowRef& flow, int32_t nodeId, const RunPaths& paths, const std::string& source);

    // Asks the active run to stop, from any thread: the script it is running fails at once, and so
    // does every script it starts until it ends (the program's end must not wait on a script that
    // never returns); commands and requests it waits on end; it follows no further link and ends
    // as a failure naming the stop. The next outermost run starts without the request.
    void RequestStop();
    // The same for every run from now on, for the end of the program: nothing may wait on a
    // script then.
    void StopAllRuns();
    // Whether the active run was asked to stop (or every run is): long node work (a download)
    // checks it to end early. Any thread.
    bool StopRequested() const { return m_StopFlag->load() || m_StoppingAllRuns.load(); }
    // The same as a flag that work outside the executor (a request in flight) can hold and poll.
    std::shared_ptr<const std::atomic<bool>> StopFlag() const { return m_StopFlag; }

    // Whether a run of this executor is active on the calling thread.
    bool OwnsActiveRun() const;

    // Work for the end of the active outermost run, once its background work is done: a node's
    // files that live only as long as the run. Runs on the run's thread whether the run succeeded
    // or not; a step that throws is logged and the rest still run. False (nothing kept) when no run
    // of this executor is active on the calling thread.
    bool AtRunEnd(std::function<void()> step);
    // A secret the active run resolved from outside its flow (an environment variable, a key
    // file): hidden from log lines and kept out of what the run stores, like a secret pin's value.
    // Outside a run of this thread the value stays hidden from log lines for good.
    void NoteSecret(const std::string& value);

    // Whether a loop node (a LoopNodeType) left an item for its body.
    bool LoopHasMoreIterations(const FlowNode* node) const;

    // The store shared by every run of this executor. Only touch it on the run's thread or while
    // no run is active.
    SessionState& GetSessionState() { return *m_SessionState; }
    // The flow environment. It is reloaded from the .env files when an outermost run begins, so
    // edits made between runs last until the next run starts.
    EnvironmentManager& GetFlowEnvironment() { return m_Environment; }
    // The start node's type and the node executions of the active or last outermost run.
    const std::string& GetTriggerType() const;
    int GetExecutedNodeCount() const;

    // Nested runs (a script starting a flow that starts a flow ...) stop at this depth, so a flow
    // that starts itself fails instead of exhausting the stack.
    static constexpr int kMaxNestedRuns = 32;
    // The error of a run that was asked to stop, whatever node it was in.
    static constexpr const char* kStoppedMessage = "Flow execution stopped: the run was asked to stop";

private:
    friend class AsyncNodeType;
    friend class FlowExecutorRunScope;

    // Where a run begins: the given node, or without one the flow's first entry node.
    struct RunStart
    {
        std::optional<int32_t> nodeId;
        const std::string* source = nullptr;
    };

    // Called from an asynchronous node's Execute: runs the work on a thread of its own. Once the
    // links the node chose for meanwhile are done, the run waits for the work, applies its
    // finishing step and asks the node which outputs follow. Outside a run of this thread the work
    // and its finishing step run at once. False, with nothing queued, when no thread could start.
    bool StartBackgroundTask(const Flow* flow, int32_t nodeId, BackgroundWork work) override;

    // The one entry of every run: takes the locks, then joins the active run or begins one, and
    // reads the outcome before it lets go of them.
    RunOutcome Run(const FlowRef& flow, const RunStart& start, const RunPaths& paths);
    bool RunLocked(Flow* flow, const RunStart& start, const RunPaths& paths);
    int StatusCodeLocked() const;
    bool RunOutermost(Flow* flow, FlowNode* startNode, const RunStart& start, const RunPaths& paths);
    bool RunNested(Flow* flow, FlowNode* startNode, const RunPaths& paths);
    FlowNode* FindStartNode(Flow& flow, const RunStart& start) const;
    void BeginRun(Flow* flow, FlowNode* startNode);
    // Drops the session outputs of the flow's nodes the user edited since its last run, so a run
    // uses the values the user sees, not those an earlier run kept.
    void ForgetEditedOutputs(Flow& flow);
    // Ends an outermost run: waits for background work, writes the record and the history.
    bool FinishRun(Flow* flow, bool startResult, bool recordBegun, bool logCompletion);
    void HandleRunException(const std::string& text);
    bool BeginRecord(const Flow& flow);
    // False when the flow's file could not take the run's history. The file is replaced only once
    // recordInPlace says the run's record is on disk; when it says the record was lost, the entry
    // saved is the failure's.
    bool RecordExecutionHistory(Flow* flow, bool success, const std::function<bool()>& recordInPlace);
    void WireScriptExecutor();
    void ReloadEnvironment(const Flow* flow);
    // The secrets the run met: those of its environments so far and of the session state now.
    const SecretMask& CollectRunSecrets();
    // The steps AtRunEnd kept, each once.
    void RunEndSteps();
    bool RunFailed() const;
    std::string RunError() const;

    NodeRegistry* m_Registry = nullptr;
    ConfigManager* m_Settings = nullptr;
    std::unique_ptr<SessionState> m_SessionState;
    std::unique_ptr<ExecutionRecord> m_ExecutionRecord;
    std::unique_ptr<ScriptExecutor> m_ScriptExecutor;
    EnvironmentManager m_Environment;
    BackgroundTasks m_Tasks;
    // The error slot of the active run, where its nodes write their failures; Run copies it into
    // the outcome before it lets go of the run lock.
    std::string m_LastError;

    // The active outermost run, or the last one once it ended.
    std::unique_ptr<FlowRun> m_Run;
    std::vector<std::function<void()>> m_RunEndSteps;
    bool m_Running = false;
    // The record directory of the outermost run that ended last; empty when it wrote none.
    std::string m_FinishedRecord;
    FlowRunSave m_RunSave;
    // Secrets of every environment the active run loaded (a nested run of another flow replaces
    // the flow environment for a while), so a value copied from one is still known at the end.
    SecretMask m_RunSecrets;
    // The flow whose .env files the flow environment holds now.
    const Flow* m_EnvironmentFlow = nullptr;
    std::atomic<bool> m_StoppingAllRuns{false};
    // Set by RequestStop until the next outermost run begins.
    std::shared_ptr<std::atomic<bool>> m_StopFlag = std::make_shared<std::atomic<bool>>(false);

    // Serialises outermost runs; m_RunThread names the thread that holds it.
    mutable std::mutex m_RunMutex;
    std::atomic<std::thread::id> m_RunThread{};
};
