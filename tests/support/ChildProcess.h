#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// A child process that runs alongside the test and is ended (SIGTERM, then SIGKILL) when it goes
// out of scope. Every wait is bounded.
class ChildProcess
{
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts argv[0] (a path) with the extra environment entries ("NAME=value"). keepFd stays open
    // in the child; standard output and the error stream go to outputFile (or /dev/null).
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd = -1,
               const std::string& outputFile = "/dev/null");

    // Waits for the exit: the exit status, 128 + N after signal N, or -1 when it did not end in time.
    int Wait(std::chrono::milliseconds timeout);

    void Signal(int sig);

    // SIGTERM, then SIGKILL when it has not ended within the grace period.
    void Stop(std::chrono::milliseconds grace);

private:
    pid_t m_Pid = 0;
    int m_Status = -1;
};
