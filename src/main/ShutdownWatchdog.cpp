/*
 * Forces the process to end when a signal's orderly shutdown takes too long. The handler records
 * the signal, posts a semaphore and chains to the earlier handler; a thread sleeping on that
 * semaphore runs the callback and then times the grace period. Stop wakes the same thread through
 * the same semaphore, and g_Stopping tells the two cases apart. This state is global because a
 * signal handler gets no object to work on.
 */
#include "main/ShutdownWatchdog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "core/SaveGuard.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

namespace
{
// Signal handlers may only post a semaphore: the watching thread does the rest.
sem_t g_Wakeup;
std::atomic<int> g_Signal{0};
std::atomic<bool> g_Stopping{false};
struct sigaction g_Previous[2];
constexpr int kSignals[2] = {SIGTERM, SIGINT};

void OnSignal(int signalNumber, siginfo_t* info, void* context)
{
    int expected = 0;
    // Only the first signal is recorded, so a later one does not change the exit status.
    g_Signal.compare_exchange_strong(expected, signalNumber);
    sem_post(&g_Wakeup);
    for (size_t i = 0; i < 2; ++i)
    {
        if (kSignals[i] != signalNumber)
            continue;
        const struct sigaction& previous = g_Previous[i];
        // The flag says which member of the union holds the earlier handler.
        if (previous.sa_flags & SA_SIGINFO)
        {
            if (previous.sa_sigaction)
                previous.sa_sigaction(signalNumber, info, context);
        }
        else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler)
        {
            previous.sa_handler(signalNumber);
        }
    }
}

// Waits on the semaphore for at most `slice`; false when the time passed without a post.
bool WaitFor(std::chrono::nanoseconds slice)
{
    // sem_timedwait takes an absolute real-time deadline with tv_nsec below one second: 980000000
    // + 50000000 carries one second and leaves 30000000.
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const long long nanoseconds = deadline.tv_nsec + slice.count();
    deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    while (sem_timedwait(&g_Wakeup, &deadline) != 0)
    {
        if (errno == ETIMEDOUT)
            return false;
    }
    return true;
}

// Waits until the grace period has passed with no save under way, or the longest wait; false
// when it did, true when woken first.
bool WaitOutGrace(std::chrono::milliseconds grace)
{
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kSlice{50};
    const Clock::time_point latest = Clock::now() + grace + ShutdownWatchdog::kLongestSaveWait;
    std::chrono::nanoseconds counted{0};
    while (counted < grace && Clock::now() < latest)
    {
        const bool saving = SaveGuard::AnyUnderWay();
        const Clock::time_point before = Clock::now();
        if (WaitFor(std::min<std::chrono::nanoseconds>(kSlice, grace - counted)))
            return true;
        // A slice counts only when no save was seen at either end of it. With a grace of 2 s, the
        // wait ends after about 2 s without saves and after 122 s at the latest.
        if (!saving && !SaveGuard::AnyUnderWay())
            counted += Clock::now() - before;
    }
    return false;
}

void WriteLine(const char* text)
{
    size_t length = 0;
    while (text[length])
        ++length;
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, length);
}
} // namespace

void ShutdownWatchdog::Start(std::function<void()> onSignal, std::chrono::milliseconds grace)
{
    if (m_Started)
        return;
    m_Started = true;
    g_Signal.store(0);
    g_Stopping.store(false);
    // The semaphore must exist before the handlers are installed, since they post to it.
    sem_init(&g_Wakeup, 0, 0);
    struct sigaction action
    {
    };
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 2; ++i)
        sigaction(kSignals[i], &action, &g_Previous[i]);

    m_Thread = std::thread([onSignal = std::move(onSignal), grace]() {
        while (sem_wait(&g_Wakeup) != 0 && errno == EINTR)
        {
        }
        if (g_Stopping.load())
            return;
        const int signalNumber = g_Signal.load();
        // The grace period starts only after this returns, so the callback must not block.
        if (onSignal)
            onSignal();
        // Woken by Stop (the orderly end) or by a second signal, which ends the wait the same way.
        if (WaitOutGrace(grace) && g_Stopping.load())
            return;
        WriteLine("[error] The program did not end within its grace period after a signal; leaving now\n");
        // Gives 143 for SIGTERM and 130 for SIGINT. _exit runs no destructors or exit handlers,
        // which could hang as well.
        _exit(128 + (signalNumber > 0 ? signalNumber : SIGTERM));
    });
}

void ShutdownWatchdog::Stop()
{
    if (!m_Started)
        return;
    // Handlers go first so that no new signal reaches the semaphore destroyed below; the flag is
    // set before the post so that the woken thread sees it.
    for (size_t i = 0; i < 2; ++i)
        sigaction(kSignals[i], &g_Previous[i], nullptr);
    g_Stopping.store(true);
    sem_post(&g_Wakeup);
    if (m_Thread.joinable())
        m_Thread.join();
    sem_destroy(&g_Wakeup);
    m_Started = false;
}
