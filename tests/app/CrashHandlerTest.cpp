/*
 * Crashes child processes on purpose and checks what the crash handler leaves: a line on the error
 * stream, the same line in the log, and death by the original signal. The handler is installed
 * inside each EXPECT_EXIT statement, which runs in the child, so the test process keeps its own
 * signal handling. Stack overflows come from Recurse, on the main thread and on a worker with its
 * own signal stack, whose nesting the last test covers.
 */
#include "app/CrashHandler.h"
#include "core/CrashNote.h"
#include "core/ThreadSignalStack.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

namespace
{
// Volatile, so the compiler cannot count on the value and has to keep the recursion. At 1 KiB or
// more a call, reaching the limit would take over 1 TiB of stack.
volatile int g_DepthLimit = 1 << 30;

// Deep enough to run off the end of any main-thread stack.
int Recurse(int depth)
{
    if (depth > g_DepthLimit)
        return 0;
    // Makes each call use at least 1 KiB: a stack of 8 MiB is used up in fewer than 8192 calls.
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    // Reading the frame after the call keeps it in use meanwhile, so the recursion cannot become a
    // loop that needs no further stack.
    return Recurse(depth + 1) + frame[0];
}

TEST(CrashHandlerDeathTest, LogsOneLineThenDiesOfTheSameSignal)
{
    struct Case
    {
        int signalNumber;
        const char* pattern;
    };
    const Case cases[] = {
        {SIGSEGV, "\\[error\\] Unhandled signal in main \\(signal=11 SIGSEGV, address=0x[0-9a-f]+\\)"},
        {SIGBUS, "signal=7 SIGBUS"},
        {SIGFPE, "signal=8 SIGFPE"},
        {SIGILL, "signal=4 SIGILL"},
        {SIGABRT, "signal=6 SIGABRT"},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        std::string logPath = (dir / "app.base.log").string();
        dir.WriteFile("app.base.log", "earlier line\n");
        EXPECT_EXIT(
            {
                InstallTopLevelExceptionFilter();
                SetCrashLogFile(logPath);
                std::raise(c.signalNumber);
            },
            ::testing::KilledBySignal(c.signalNumber), c.pattern);
        // The same line was appended to the application log.
        std::string log = ReadFileText(logPath);
        // The crash line must follow the old one directly, which shows that the log was appended
        // to and not rewritten.
        EXPECT_EQ(log.rfind("earlier line\n[", 0), 0u) << log;
        EXPECT_NE(log.find("Unhandled signal in main (signal=" + std::to_string(c.signalNumber)), std::string::npos)
            << log;
        EXPECT_EQ(log.back(), '\n');
    }
}

TEST(CrashHandlerDeathTest, TheLineNamesWhatTheThreadWasRunning)
{
    EXPECT_EXIT(
        {
            InstallTopLevelExceptionFilter();
            SetThreadCrashNote({"while running plugin '", "weather", "'"});
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "signal=11 SIGSEGV, address=0x[0-9a-f]+\\) while running plugin 'weather'");
}

TEST(CrashHandlerDeathTest, StackOverflowIsReportedFromTheAlternateStack)
{
    EXPECT_EXIT(
        {
            InstallTopLevelExceptionFilter();
            Recurse(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "Unhandled signal in main \\(signal=11 SIGSEGV");
}

// A worker thread (the assistant's) overflows its own stack: its own signal stack lets the
// handler name the crash.
TEST(CrashHandlerDeathTest, StackOverflowOnAWorkerThreadIsReportedFromItsSignalStack)
{
    EXPECT_EXIT(
        {
            InstallTopLevelExceptionFilter();
            std::thread worker([] {
                // A signal stack belongs to the thread that sets it up, so this one is made inside
                // the worker.
                const ThreadSignalStack signalStack;
                Recurse(0);
            });
            worker.join();
        },
        ::testing::KilledBySignal(SIGSEGV), "Unhandled signal in main \\(signal=11 SIGSEGV");
}

TEST(ThreadSignalStack, IsTheThreadsWhileItLivesAndKeepsOneThereBefore)
{
    std::thread([] {
        // Recorded instead of taken as false, since a new thread may already have a signal stack.
        const bool before = ThreadSignalStack::ThreadHasOne();
        {
            const ThreadSignalStack outer;
            EXPECT_TRUE(ThreadSignalStack::ThreadHasOne());
            {
                const ThreadSignalStack inner;
            }
            EXPECT_TRUE(ThreadSignalStack::ThreadHasOne()) << "an inner one leaves the outer in place";
        }
        EXPECT_EQ(ThreadSignalStack::ThreadHasOne(), before) << "the thread is left as it was";
    }).join();
}
} // namespace
