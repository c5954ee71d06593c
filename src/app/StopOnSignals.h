#pragma once

#include <functional>

#include <pthread.h>

// While it lives, SIGTERM and SIGINT ask for a stop instead of ending the process: a headless run
// then stops (the commands it started go with it) and still writes its record and its result.
// The first signal calls onSignal on a thread of its own; the handlers are then the defaults
// again, so a second signal ends a run that does not stop. One instance per process.
class StopOnSignals
{
public:
    explicit StopOnSignals(std::function<void()> onSignal);
    // Restores the handlers found before and joins the thread.
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    static void* Wait(void* self);

    std::function<void()> m_OnSignal;
    pthread_t m_Thread{};
    bool m_Started = false;
};
