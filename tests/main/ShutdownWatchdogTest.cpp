#include "main/ShutdownWatchdog.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace
{
// Runs `body` in a child process with a watchdog of 300 ms, sends SIGTERM once the watchdog is in
// place, and returns the child's exit status (-1 when it did not exit normally).
template <typename Body>
int RunWithSigterm(Body body)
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
        watchdog.Start([&asked]() { asked = true; }, std::chrono::milliseconds(300));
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
    EXPECT_EQ(RunWithSigterm([](ShutdownWatchdog&, std::atomic<bool>&) {
                  for (;;)
                      pause();
              }),
              128 + SIGTERM);
}

TEST(ShutdownWatchdog, AnOrderlyEndInTimeKeepsItsOwnExit)
{
    // The watchdog's callback runs first (the runs are asked to stop), then the program ends itself.
    EXPECT_EQ(RunWithSigterm([](ShutdownWatchdog& watchdog, std::atomic<bool>& asked) {
                  while (!asked)
                      usleep(1000);
                  watchdog.Stop();
              }),
              7);
}
