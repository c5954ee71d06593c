#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// What a finished child process left behind.
struct ProcessResult
{
    int exitCode = -1;  // the exit status, or -1 when the process ended by a signal
    int termSignal = 0; // the signal that ended it, 0 when it exited
    bool timedOut = false;
    std::string out; // everything written to standard output
    std::string err; // everything written to the error stream
};

// Runs argv[0] (a path, not searched in PATH) with the given arguments, standard input from
// /dev/null, in workingDirectory when it is not empty. A process still running at the timeout
// is killed. Throws std::runtime_error when the process cannot be started.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& workingDirectory = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The directory the build puts the program's executables in (VESK_TEST_BIN_DIR); throws when
// the variable is not set.
std::filesystem::path TestBinaryDirectory();
