#include "core/BackgroundFlush.h"

#include <atomic>
#include <cerrno>
#include <deque>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace
{
// A child forked from the process has none of its helpers.
std::atomic<bool> g_InForkedChild{false};
} // namespace

// The helper threads and the flushes waiting for one. Never destroyed: a helper may still be
// waiting for work as the process ends, and every flush is waited for by its owner.
class FlushHelpers
{
public:
    static FlushHelpers& Instance()
    {
        static FlushHelpers* helpers = [] {
            ::pthread_atfork(nullptr, nullptr, [] { g_InForkedChild = true; });
            return new FlushHelpers();
        }();
        return *helpers;
    }

    // False when no helper could take the flush.
    bool Queue(BackgroundFlush* flush)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Idle == 0)
        {
            if (m_Threads == kMaxThreads)
            {
                // Every helper is flushing: this flush is the next one free's.
                m_Queue.push_back(flush);
                return true;
            }
            try
            {
                std::thread([this] { Serve(); }).detach();
                ++m_Threads;
                ++m_Idle;
            }
            catch (const std::system_error&)
            {
                return false;
            }
        }
        m_Queue.push_back(flush);
        m_Work.notify_one();
        return true;
    }

private:
    // Side by side flushes gain little beyond a few; more threads would only wait on the disk.
    static constexpr int kMaxThreads = 4;

    void Serve()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;)
        {
            m_Work.wait(lock, [this] { return !m_Queue.empty(); });
            BackgroundFlush* flush = m_Queue.front();
            m_Queue.pop_front();
            --m_Idle;
            lock.unlock();
            flush->Run();
            lock.lock();
            ++m_Idle;
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Work;
    std::deque<BackgroundFlush*> m_Queue;
    int m_Threads = 0;
    int m_Idle = 0;
};

BackgroundFlush::~BackgroundFlush()
{
    if (m_Started)
        Wait();
}

void BackgroundFlush::Start(int fd)
{
    static std::atomic<bool> flushedBefore{false};
    m_Fd = fd;
    m_Started = true;
    if (!flushedBefore.exchange(true) || g_InForkedChild || !FlushHelpers::Instance().Queue(this))
        Run();
}

void BackgroundFlush::Run()
{
    const int result = ::fsync(m_Fd) == 0 ? 0 : errno;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Result = result;
    m_Finished = true;
    m_Done.notify_all();
}

int BackgroundFlush::Wait()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Done.wait(lock, [this] { return m_Finished; });
    return m_Result;
}
