#include "triggers/CronClock.h"

#include <algorithm>
#include <chrono>

std::time_t SystemCronClock::Now() { return std::time(nullptr); }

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
