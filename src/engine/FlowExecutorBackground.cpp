#include <system_error>

#include "engine/FlowExecutorInternal.h"
#include "engine/SessionState.h"

bool FlowExecutor::StartBackgroundTask(int32_t nodeId, BackgroundWork work)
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

    auto task = std::make_shared<BackgroundTask>();
    task->flow = m_NodeFlow;
    task->nodeId = nodeId;
    // The worker never touches the session state: its results are applied on the run's thread.
    // The thread exists before the task is queued, so a thread that cannot start leaves nothing
    // for the run to wait for.
    std::thread worker;
    try
    {
        worker = std::thread([this, task, work = std::move(work)]() {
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
    catch (const std::system_error& error)
    {
        Logger::Instance().LogFlow(LogLevelError, std::string("Cannot start background work: ") + error.what());
        return false;
    }
    std::lock_guard<std::mutex> lock(m_TaskMutex);
    task->serial = m_TasksStarted++;
    task->thread = std::move(worker);
    m_Tasks.push_back(task);
    return true;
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
