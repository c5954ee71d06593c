// The job and timer entries of the host services and the worker thread behind the jobs.
#include "plugins/HostServicesImpl.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/Logger.h"
#include "plugins/CurrentPluginContext.h"

void HostServicesImpl::SetSteadyClockForTesting(SteadyClockMs clock)
{
    std::lock_guard<std::mutex> lock(m_TimerMutex);
    m_Clock = std::move(clock);
}

int64_t HostServicesImpl::NowMs() const
{
    if (m_Clock)
        return m_Clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void HostServicesImpl::WorkerLoop()
{
    while (!m_Stop.load())
    {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(m_JobMutex);
            m_JobCondition.wait(lock, [this] { return m_Stop.load() || !m_JobQueue.empty(); });
            if (m_JobQueue.empty())
                return;
            job = m_JobQueue.front();
            m_JobQueue.pop_front();
            if (job->cancelled.load())
                continue;
            m_JobRunning = true;
            m_RunningJobOwner = job->owner;
        }
        bool success = true;
        // What the job queues or starts belongs to its plugin too.
        PluginCodeScope owner(job->owner);
        try
        {
            job->function(job->userData);
        }
        catch (...)
        {
            success = false;
            Logger::Instance().Error("[Plugin] Job threw exception");
        }
        job->success = success;
        job->done.store(true);
        if (job->completion)
        {
            try
            {
                job->completion(job->userData, success);
            }
            catch (...)
            {
                Logger::Instance().Error("[Plugin] Job completion threw exception");
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_JobMutex);
            m_JobRunning = false;
            m_RunningJobOwner.clear();
        }
        m_JobFinished.notify_all();
    }
}

uint64_t HostServicesImpl::SubmitJob(HostJobFn function, void* userData, HostJobDoneFn done)
{
    HostServicesImpl* self = GetInstance();
    if (!self || !function)
        return 0;
    auto job = std::make_shared<Job>();
    job->id = self->m_NextJobId.fetch_add(1);
    job->function = function;
    job->userData = userData;
    job->completion = done;
    job->owner = GetRunningPluginId();
    {
        std::lock_guard<std::mutex> lock(self->m_JobMutex);
        self->m_Jobs[job->id] = job;
        self->m_JobQueue.push_back(job);
    }
    self->m_JobCondition.notify_one();
    return job->id;
}

bool HostServicesImpl::IsJobDone(uint64_t jobId)
{
    HostServicesImpl* self = GetInstance();
    if (!self || jobId == 0)
        return true;
    std::lock_guard<std::mutex> lock(self->m_JobMutex);
    const auto found = self->m_Jobs.find(jobId);
    return found == self->m_Jobs.end() || found->second->done.load();
}

void HostServicesImpl::CancelJob(uint64_t jobId)
{
    HostServicesImpl* self = GetInstance();
    if (!self)
        return;
    std::lock_guard<std::mutex> lock(self->m_JobMutex);
    const auto found = self->m_Jobs.find(jobId);
    if (found != self->m_Jobs.end())
        found->second->cancelled.store(true);
}

uint64_t HostServicesImpl::AddTimer(uint32_t intervalMs, HostTimerFn callback, void* userData)
{
    HostServicesImpl* self = GetInstance();
    if (!self)
        return 0;
    std::lock_guard<std::mutex> lock(self->m_TimerMutex);
    const uint64_t id = self->m_NextTimerId.fetch_add(1);
    self->m_Timers[id] = Timer{id, intervalMs, callback, userData, self->NowMs(), GetRunningPluginId()};
    return id;
}

void HostServicesImpl::RemoveTimer(uint64_t timerId)
{
    HostServicesImpl* self = GetInstance();
    if (!self)
        return;
    std::lock_guard<std::recursive_mutex> tick(self->m_TickMutex);
    std::lock_guard<std::mutex> lock(self->m_TimerMutex);
    self->m_Timers.erase(timerId);
}

void HostServicesImpl::TickTimers()
{
    std::lock_guard<std::recursive_mutex> tick(m_TickMutex);
    std::vector<uint64_t> due;
    {
        std::lock_guard<std::mutex> lock(m_TimerMutex);
        const int64_t now = NowMs();
        for (auto& [id, timer] : m_Timers)
        {
            if (static_cast<uint64_t>(now - timer.lastRun) >= static_cast<uint64_t>(timer.interval))
            {
                timer.lastRun = now;
                due.push_back(id);
            }
        }
    }
    // The callbacks run without the timer lock, so one may add or remove timers; a timer that an
    // earlier callback of this frame removed is not called.
    for (const uint64_t id : due)
    {
        HostTimerFn callback = nullptr;
        void* userData = nullptr;
        std::string owner;
        {
            std::lock_guard<std::mutex> lock(m_TimerMutex);
            const auto found = m_Timers.find(id);
            if (found == m_Timers.end())
                continue;
            callback = found->second.callback;
            userData = found->second.userData;
            owner = found->second.owner;
        }
        if (!callback)
            continue;
        PluginCodeScope running(owner);
        try
        {
            callback(userData);
        }
        catch (...)
        {
            Logger::Instance().Error("[Plugin] Timer threw exception");
        }
    }
}

void HostServicesImpl::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_JobMutex);
        m_Stop.store(true);
    }
    m_JobCondition.notify_all();
    if (m_Worker.joinable())
        m_Worker.join();
    {
        std::lock_guard<std::recursive_mutex> tick(m_TickMutex);
        std::lock_guard<std::mutex> lock(m_TimerMutex);
        m_Timers.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_JobMutex);
        m_Jobs.clear();
        m_JobQueue.clear();
    }
    Logger::Instance().Info("HostServices shutdown complete");
}

void HostServicesImpl::DropPluginWork(const std::string& pluginId)
{
    // Jobs first: a job of the plugin that is running may still queue jobs or add timers (they
    // are its own), so the queue is swept again, under the same lock, once no job of the plugin
    // runs; only then are its timers dropped. Timers run on this thread, so none runs meanwhile.
    {
        std::unique_lock<std::mutex> lock(m_JobMutex);
        const bool onWorker = m_Worker.get_id() == std::this_thread::get_id();
        auto sweep = [&] {
            std::erase_if(m_JobQueue, [&](const std::shared_ptr<Job>& job) { return job->owner == pluginId; });
            if (!onWorker)
                m_JobFinished.wait(lock, [&] { return !m_JobRunning || m_RunningJobOwner != pluginId; });
            return std::any_of(m_JobQueue.begin(), m_JobQueue.end(),
                               [&](const std::shared_ptr<Job>& job) { return job->owner == pluginId; });
        };
        while (sweep())
        {
        }
        std::erase_if(m_Jobs,
                      [&](const auto& entry) { return entry.second->owner == pluginId && !entry.second->done.load(); });
    }
    std::lock_guard<std::recursive_mutex> tick(m_TickMutex);
    std::lock_guard<std::mutex> lock(m_TimerMutex);
    std::erase_if(m_Timers, [&](const auto& entry) { return entry.second.owner == pluginId; });
}
