#include "triggers/CronClock.h"

#include <algorithm>
#include <chrono>

// The same clock the wait follows: std::time reads a coarser clock that lags it by a few
// milliseconds, so a run ending within that lag would find the second it just ran in still due.
std::time_t SystemCronClock::Now()
{
    using namespace std::chrono;
    return static_cast<std::time_t>(floor<seconds>(system_clock::now().time_since_epoch()).count());
}

void SystemCronClock::WaitUntil(std::time_t deadline, const std::atomic<bool>& stop)
{
    using namespace std::chrono;
    const system_clock::time_point target = system_clock::from_time_t(deadline);
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!stop.load())
    {
        const system_clock::duration left = target - system_clock::now();
        if (left <= system_clock::duration::zero())
            return;
        // The slices are measured on the steady clock; the deadline is looked at again on the
        // wall clock after each, so a changed clock is noticed within one slice.
        const auto slice =
            std::min<steady_clock::duration>(duration_cast<steady_clock::duration>(left), milliseconds(100));
        m_Wake.wait_for(lock, slice, [&] { return stop.load(); });
    }
}

void SystemCronClock::Wake()
{
    // Taking the lock orders this wake-up after a waiter's look at its flag: the waiter either saw
    // the flag set or is already waiting when notified.
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
    }
    m_Wake.notify_all();
}
