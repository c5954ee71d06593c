#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class Flow;
class SessionState;

// Work that the nodes of a run hand to threads of their own. A worker never touches the session
// state: its work returns a finishing step, which the run applies on its own thread once it waits
// for the work. Thread-safe, except where a method says it belongs to the run's thread.
class BackgroundTasks
{
public:
    // The finishing step writes the work's results into the session state and returns whether
    // the work succeeded.
    using Finish = std::function<bool(SessionState&)>;
    using Work = std::function<Finish()>;
    struct Task;

    BackgroundTasks() = default;
    // Waits for work still running, without applying it: nothing may outlive what it writes to.
    ~BackgroundTasks();
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    // Starts the work for the node on a thread of its own. False, with nothing queued, when no
    // thread could be started. The run's thread only.
    bool Start(const Flow* flow, int32_t nodeId, Work work);
    // How many tasks have been started so far; when it moved, CollectStartedSince gives the tasks
    // that one execution of a node started. The run's thread only.
    uint64_t StartedCount() const { return m_Started; }
    void CollectStartedSince(uint64_t count, const Flow* flow, int32_t nodeId,
                             std::vector<std::shared_ptr<Task>>& out) const;

    // Waits for the task and applies its finishing step: whether the work succeeded.
    bool Await(const std::shared_ptr<Task>& task, SessionState& state);
    // Waits for every task; applies their finishing steps when given a state, else drops them.
    void AwaitAll(SessionState* state);

private:
    // Waits until the task's work has returned, then takes it off the list and joins its thread.
    void Join(const std::shared_ptr<Task>& task);

    mutable std::mutex m_Mutex;
    std::condition_variable m_Done;
    std::list<std::shared_ptr<Task>> m_Tasks;
    uint64_t m_Started = 0; // written on the run's thread only
};

// Where an asynchronous node hands its work during a run: the run's executor. A node reaches it
// through its context, so the node types need not know the executor.
class BackgroundWorkHost
{
public:
    // Runs the work on a thread of its own (see FlowExecutor::StartBackgroundTask).
    virtual bool StartBackgroundTask(const Flow* flow, int32_t nodeId, BackgroundTasks::Work work) = 0;

protected:
    ~BackgroundWorkHost() = default;
};
