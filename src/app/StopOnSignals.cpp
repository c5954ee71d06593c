#include "app/StopOnSignals.h"

#include <atomic>
#include <cerrno>

#include <semaphore.h>
#include <signal.h>

namespace
{
// A signal handler may only post a semaphore: the thread does the rest.
sem_t g_Wakeup;
std::atomic<bool> g_Ending{false};
constexpr int kSignals[2] = {SIGTERM, SIGINT};
struct sigaction g_Previous[2];

void OnSignal(int) { sem_post(&g_Wakeup); }
} // namespace

StopOnSignals::StopOnSignals(std::function<void()> onSignal)
{
    g_Ending.store(false);
    sem_init(&g_Wakeup, 0, 0);
    m_Thread = std::thread([onSignal = std::move(onSignal)]() {
        while (sem_wait(&g_Wakeup) != 0 && errno == EINTR)
        {
        }
        if (!g_Ending.load() && onSignal)
            onSignal();
    });
    struct sigaction action
    {
    };
    action.sa_handler = OnSignal;
    // Once only: a second signal has the default effect again.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 2; ++i)
        sigaction(kSignals[i], &action, &g_Previous[i]);
}

StopOnSignals::~StopOnSignals()
{
    for (size_t i = 0; i < 2; ++i)
        sigaction(kSignals[i], &g_Previous[i], nullptr);
    g_Ending.store(true);
    sem_post(&g_Wakeup);
    if (m_Thread.joinable())
        m_Thread.join();
    sem_destroy(&g_Wakeup);
}
