#include "app/StopOnSignals.h"

#include <atomic>
#include <cerrno>

#include <semaphore.h>
#include <signal.h>

#include "core/Logger.h"

namespace
{
// A signal handler may only post a semaphore: the thread does the rest.
sem_t g_Wakeup;
std::atomic<bool> g_Ending{false};
constexpr int kSignals[2] = {SIGTERM, SIGINT};
struct sigaction g_Previous[2];
// The thread only waits, and a short run never wakes it: its stack is static memory, so starting
// and ending it maps, protects and releases nothing (one instance at a time, as documented).
alignas(4096) char g_ThreadStack[256 * 1024];
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer keeps its own records at the top of a thread's stack, more than the block holds.
constexpr bool kStaticStack = false;
#else
constexpr bool kStaticStack = true;
#endif

void OnSignal(int) { sem_post(&g_Wakeup); }
} // namespace

// A plain thread that neither allocates nor frees unless a signal came: the first free on a new
// thread sets up a heap arena of its own (a large mapping made and trimmed), which a short
// headless run would pay for at every start.
void* StopOnSignals::Wait(void* self)
{
    while (sem_wait(&g_Wakeup) != 0 && errno == EINTR)
    {
    }
    auto* stop = static_cast<StopOnSignals*>(self);
    if (!g_Ending.load() && stop->m_OnSignal)
        stop->m_OnSignal();
    return nullptr;
}

StopOnSignals::StopOnSignals(std::function<void()> onSignal) : m_OnSignal(std::move(onSignal))
{
    g_Ending.store(false);
    sem_init(&g_Wakeup, 0, 0);
    if (kStaticStack)
    {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstack(&attributes, g_ThreadStack, sizeof(g_ThreadStack));
        m_Started = pthread_create(&m_Thread, &attributes, &StopOnSignals::Wait, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    // A stack of the system's choosing when the static one cannot serve.
    if (!m_Started)
        m_Started = pthread_create(&m_Thread, nullptr, &StopOnSignals::Wait, this) == 0;
    if (!m_Started)
    {
        // Nothing would act on a caught signal: the signals keep ending the process.
        Logger::Instance().Error("Cannot start the thread that stops a run on SIGTERM or SIGINT");
        return;
    }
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
    if (!m_Started)
        return;
    for (size_t i = 0; i < 2; ++i)
        sigaction(kSignals[i], &g_Previous[i], nullptr);
    g_Ending.store(true);
    sem_post(&g_Wakeup);
    pthread_join(m_Thread, nullptr);
    sem_destroy(&g_Wakeup);
}
