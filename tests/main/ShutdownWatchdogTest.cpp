#include "main/ShutdownWatchdog.h"

#include "core/AtomicFile.h"
#include "core/SaveGuard.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace
{
// Runs `body` in a child process with a watchdog of the given grace, sends SIGTERM once the
// watchdog is in place, and returns the child's exit status (-1 when it did not exit normally).
template <typename Body>
int RunWithSigterm(std::chrono::milliseconds grace, Body body)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -2;
    const pid_t child = fork();
    if (child == 0)
    {
        close(ready[0]);
        std::atomic<bool> asked{false};
        ShutdownWatchdog watchdog;
        watchdog.Start([&asked]() { asked = true; }, grace);
        [[maybe_unused]] const ssize_t written = write(ready[1], "x", 1);
        body(watchdog, asked);
        _exit(7);
    }
    close(ready[1]);
    char byte = 0;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (started)
        kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    return started && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(ShutdownWatchdog, EndsAProcessThatDoesNotStopWithinItsGrace)
{
    // Stuck where no stop request reaches: the watchdog leaves as the signal would have.
    EXPECT_EQ(RunWithSigterm(std::chrono::milliseconds(300),
                             [](ShutdownWatchdog&, std::atomic<bool>&) {
                                 for (;;)
                                     pause();
                             }),
              128 + SIGTERM);
}

TEST(ShutdownWatchdog, AnOrderlyEndInTimeKeepsItsOwnExit)
{
    // The watchdog's callback runs first (the runs are asked to stop), then the program ends itself.
    EXPECT_EQ(RunWithSigterm(std::chrono::seconds(60),
                             [](ShutdownWatchdog& watchdog, std::atomic<bool>& asked) {
                                 while (!asked)
                                     usleep(1000);
                                 watchdog.Stop();
                             }),
              7);
}

TEST(ShutdownWatchdog, ASaveUnderWayIsNotCutByTheGracePeriod)
{
    // A save that takes three times the grace period (as writing many large conversations on a busy
    // machine may): the program ends in order once it is written, and the file holds all of it.
    TempDir dir;
    const std::filesystem::path file = dir / "conversation.json";
    EXPECT_EQ(RunWithSigterm(std::chrono::seconds(1),
                             [&](ShutdownWatchdog& watchdog, std::atomic<bool>& asked) {
                                 while (!asked)
                                     usleep(1000);
                                 {
                                     const SaveGuard saving;
                                     AtomicFileWriter writer;
                                     if (!writer.Open(file))
                                         _exit(3);
                                     for (int part = 0; part < 30; ++part)
                                     {
                                         writer.Write("0123456789");
                                         usleep(100000);
                                     }
                                     if (!writer.Commit())
                                         _exit(4);
                                 }
                                 watchdog.Stop();
                             }),
              7);
    EXPECT_EQ(ReadFileText(file).size(), 300u);
}
