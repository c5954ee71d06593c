/*
 * Runs flows either directly on the calling thread or through a queue served by one worker thread,
 * which calls the same Run. Start appends to the queue and wakes the worker; the destructor
 * empties it and joins. The queue, its counter and the stop flag share one mutex, while the open
 * flow has its own, so swapping it does not wait for the queue.
 */
#include "engine/RunHost.h"

#include "core/PathManager.h"
#include "engine/FlowExecutor.h"

#include <utility>

ExecutorRunHost::ExecutorRunHost(FlowExecutor& executor, const PathManager& paths)
    : m_Executor(executor), m_Paths(paths)
{
}

ExecutorRunHost::~ExecutorRunHost()
{
    {
        std::lock_guard<std::mutex> lock(m_StartMutex);
        m_Stopping = true;
        // Only waiting runs are subtracted; the worker takes off the one it is running. With one
        // running and two waiting, 3 becomes 1.
        m_StartedInProgress -= m_Started.size();
        m_Started.clear();
    }
    m_StartChanged.notify_all();
    if (m_Worker.joinable())
        m_Worker.join();
}

void ExecutorRunHost::Start(std::shared_ptr<Flow> flow, int32_t nodeId, std::string source, Finished finished)
{
    {
        std::lock_guard<std::mutex> lock(m_StartMutex);
        // A run refused here is dropped without its callback being called.
        if (m_Stopping)
            return;
        m_Started.push_back({std::move(flow), nodeId, std::move(source), std::move(finished)});
        ++m_StartedInProgress;
        // Checked under the lock so that two first callers cannot both create a worker.
        if (!m_Worker.joinable())
            m_Worker = std::thread(&ExecutorRunHost::WorkerMain, this);
    }
    m_StartChanged.notify_all();
}

size_t ExecutorRunHost::StartedRunsInProgress() const
{
    std::lock_guard<std::mutex> lock(m_StartMutex);
    return m_StartedInProgress;
}

void ExecutorRunHost::WorkerMain()
{
    std::unique_lock<std::mutex> lock(m_StartMutex);
    for (;;)
    {
        m_StartChanged.wait(lock, [this] { return m_Stopping || !m_Started.empty(); });
        // Waking with an empty queue means the host is stopping, since the wait ends only for that
        // or for a queued run.
        if (m_Started.empty())
            return;
        StartedRun started = std::move(m_Started.front());
        m_Started.pop_front();
        // Released during the run and its callback, so other threads can queue runs and the
        // callback may itself call Start.
        lock.unlock();
        RunOutcome outcome;
        try
        {
            outcome = Run(started.flow, started.nodeId, started.source);
        }
        catch (const std::exception& e)
        {
            // The exception becomes the outcome's error, so the callback still hears of a run that
            // threw.
            outcome.error = e.what();
        }
        try
        {
            if (started.finished)
                started.finished(outcome);
        }
        catch (const std::exception&)
        {
            // A report that failed must not end the worker: the next run still comes.
        }
        started = StartedRun(); // the flow is let go before the run counts as finished
        lock.lock();
        --m_StartedInProgress;
    }
}

RunOutcome ExecutorRunHost::Run(const std::shared_ptr<Flow>& flow, int32_t nodeId, const std::string& source)
{
    return m_Executor.ExecuteFromNode(FlowRef(flow), nodeId, Paths(), source);
}

RunPaths ExecutorRunHost::Paths() const { return m_Paths.GetRunPaths(); }

std::shared_ptr<Flow> ExecutorRunHost::OpenFlow() const
{
    // The pointer is copied under the lock, as SetOpenFlow may replace it from another thread.
    std::lock_guard<std::mutex> lock(m_OpenFlowMutex);
    return m_OpenFlow;
}

void ExecutorRunHost::SetOpenFlow(std::shared_ptr<Flow> flow)
{
    std::shared_ptr<Flow> previous;
    {
        std::lock_guard<std::mutex> lock(m_OpenFlowMutex);
        previous = std::exchange(m_OpenFlow, std::move(flow));
    }
    // The old flow is let go outside the lock: its last owner frees it.
}
