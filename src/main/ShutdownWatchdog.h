#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Ends the program a short while after SIGTERM or SIGINT when the orderly shutdown cannot: a run
// stuck where no stop request reaches (a plugin's node or on_load that never returns, native
// code) must not keep the process alive. On the signal it first asks for what may still end in
// time (the runs to stop), then waits; if the process is still there after the grace period, it
// leaves at once with 128 + the signal's number, as the signal's default action would. Time while
// a save is under way (SaveGuard) does not count against the grace period, up to kLongestSaveWait:
// a shutdown that is writing what the user has is not stuck.
//
// The handler chains to the one installed before it (SDL turns the signal into a quit event), so
// the frame loop still ends the program in order when it can.
class ShutdownWatchdog
{
public:
    // Past this much time spent saving beyond the grace period, a save counts as stuck too.
    static constexpr std::chrono::seconds kLongestSaveWait{120};

    ShutdownWatchdog() = default;
    ~ShutdownWatchdog() { Stop(); }
    ShutdownWatchdog(const ShutdownWatchdog&) = delete;
    ShutdownWatchdog& operator=(const ShutdownWatchdog&) = delete;

    // Installs the handlers and starts the watching thread; onSignal runs there, once, when the
    // first of the signals arrives. One watchdog per process.
    void Start(std::function<void()> onSignal, std::chrono::milliseconds grace);
    // The orderly end came in time: restores the handlers and joins the thread.
    void Stop();

private:
    std::thread m_Thread;
    bool m_Started = false;
};
