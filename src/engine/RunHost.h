#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/RunPaths.h"
#include "engine/FlowStore.h"
#include "engine/RunOutcome.h"

class Flow;
class FlowExecutor;
class PathManager;

// What every trigger (MCP tool calls, cron events, plugin events, the editor's buttons) starts runs
// through: the application's executor with the application's directories, and the flow open in the
// editor. A run shares ownership of its flow and holds the flow's lock, so the editor may edit or
// close the flow meanwhile.
class RunHost
{
public:
    virtual ~RunHost() = default;

    using Finished = std::function<void(const RunOutcome&)>;

    // Runs the flow from one of its nodes on the calling thread; the outcome is this run's own.
    // The source names the caller in one application log line (empty: no line).
    virtual RunOutcome Run(const std::shared_ptr<Flow>& flow, int32_t nodeId, const std::string& source) = 0;
    // The same on the host's worker thread, for a caller that must not wait (the UI thread):
    // returns at once; `finished` is called on the worker with the outcome. Such runs go one after
    // another in the order started.
    virtual void Start(std::shared_ptr<Flow> flow, int32_t nodeId, std::string source, Finished finished) = 0;
    // How many runs given to Start have not finished yet.
    virtual size_t StartedRunsInProgress() const = 0;
    // The flow open in the editor, shared with the caller; null when none is open.
    virtual std::shared_ptr<Flow> OpenFlow() const = 0;
    // The directories runs work with (the flows directory holds the flows started by id).
    virtual RunPaths Paths() const = 0;
    // The flows that may be started by id.
    FlowStore Flows() const { return FlowStore(Paths().flowsDirectory); }
};

// The run host of an application: one executor, the directories of one path manager (read at each
// run) and the open flow the application hands it.
class ExecutorRunHost : public RunHost
{
public:
    ExecutorRunHost(FlowExecutor& executor, const PathManager& paths);
    // Waits for the started run in progress; runs started but not begun are dropped.
    ~ExecutorRunHost() override;
    ExecutorRunHost(const ExecutorRunHost&) = delete;
    ExecutorRunHost& operator=(const ExecutorRunHost&) = delete;

    RunOutcome Run(const std::shared_ptr<Flow>& flow, int32_t nodeId, const std::string& source) override;
    void Start(std::shared_ptr<Flow> flow, int32_t nodeId, std::string source, Finished finished) override;
    size_t StartedRunsInProgress() const override;
    std::shared_ptr<Flow> OpenFlow() const override;
    RunPaths Paths() const override;
    // Called by the application when the open flow changes; a run of the old flow keeps it.
    void SetOpenFlow(std::shared_ptr<Flow> flow);

private:
    struct StartedRun
    {
        std::shared_ptr<Flow> flow;
        int32_t nodeId = 0;
        std::string source;
        Finished finished;
    };
    void WorkerMain();

    FlowExecutor& m_Executor;
    const PathManager& m_Paths;
    mutable std::mutex m_OpenFlowMutex;
    std::shared_ptr<Flow> m_OpenFlow;

    // The worker of Start, made on first use.
    mutable std::mutex m_StartMutex;
    std::condition_variable m_StartChanged;
    std::deque<StartedRun> m_Started;
    size_t m_StartedInProgress = 0;
    bool m_Stopping = false;
    std::thread m_Worker;
};
