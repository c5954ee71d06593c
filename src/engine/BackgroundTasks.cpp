#include "engine/BackgroundTasks.h"

#include <string>
#include <system_error>
#include <thread>

#include "core/Logger.h"

struct BackgroundTasks::Task
{
    uint64_t serial = 0;
    const Flow* flow = nullptr;
    int32_t nodeId = 0;
    std::thread thread;
    bool done = false; // guarded by m_Mutex until the thread is joined
    Finish finish;
};

BackgroundTasks::~BackgroundTasks() { AwaitAll(nullptr); }

bool BackgroundTasks::Start(const Flow* flow, int32_t nodeId, Work work)
{
    auto task = std::make_shared<Task>();
    task->flow = flow;
    task->nodeId = nodeId;
    // The thread exists before the task is queued, so a thread that cannot start leaves nothing
    // for the run to wait for.
    std::thread worker;
    try
    {
        worker = std::thread([this, task, work = std::move(work)]() {
            Finish finish;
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
            std::lock_guard<std::mutex> lock(m_Mutex);
            task->finish = std::move(finish);
            task->done = true;
            m_Done.notify_all();
        });
    }
    catch (const std::system_error& error)
    {
        Logger::Instance().LogFlow(LogLevelError, std::string("Cannot start background work: ") + error.what());
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    task->serial = m_Started++;
    task->thread = std::move(worker);
    m_Tasks.push_back(task);
    return true;
}

void BackgroundTasks::CollectStartedSince(uint64_t count, const Flow* flow, int32_t nodeId,
                                          std::vector<std::shared_ptr<Task>>& out) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const std::shared_ptr<Task>& task : m_Tasks)
    {
        if (task->serial >= count && task->nodeId == nodeId && task->flow == flow)
            out.push_back(task);
    }
}

void BackgroundTasks::Join(const std::shared_ptr<Task>& task)
{
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Done.wait(lock, [&]() { return task->done; });
        m_Tasks.remove(task);
    }
    if (task->thread.joinable())
        task->thread.join();
}

bool BackgroundTasks::Await(const std::shared_ptr<Task>& task, SessionState& state)
{
    Join(task);
    Finish finish = std::move(task->finish);
    return finish ? finish(state) : false;
}

void BackgroundTasks::AwaitAll(SessionState* state)
{
    for (;;)
    {
        std::shared_ptr<Task> task;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Tasks.empty())
                return;
            task = m_Tasks.front();
        }
        if (state)
            Await(task, *state);
        else
            Join(task);
    }
}
