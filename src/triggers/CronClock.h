#pragma once

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>

// Where the cron scheduler reads the time and waits for it. The program uses the system clock;
// tests set the time themselves.
class CronClock
{
public:
    virtual ~CronClock() = default;

    // The calendar time in whole seconds.
    virtual std::time_t Now() = 0;
    // Returns once the calendar time has reached `deadline` or `stop` is set.
    virtual void WaitUntil(std::time_t deadline, const std::atomic<bool>& stop) = 0;
    // Called after a stop flag was set: every waiting thread looks at its flag again.
    virtual void Wake() = 0;
};

// The wall clock. A wait follows the wall clock (setting the clock forward ends it early), seen at
// least every 100 ms; a stop ends it at once.
class SystemCronClock : public CronClock
{
public:
    std::time_t Now() override;
    void WaitUntil(std::time_t deadline, const std::atomic<bool>& stop) override;
    void Wake() override;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
};
