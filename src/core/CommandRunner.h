#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

// Which pipe a piece of a command's output came from.
enum class CommandStream
{
    Output,
    Error,
};

// Runs one user command through `/bin/sh -c` on the calling thread and hands its output on as it
// arrives. The command is checked with CommandLineSplitter first. The child reads standard input
// from /dev/null, gets no descriptor of ours besides its two output pipes, and starts with default
// signal handling, whatever this process ignores or blocks. Stateless; safe on any thread.
class CommandRunner
{
public:
    // Called with each chunk read (at most kChunkSize bytes), in the order the chunks are read.
    using OutputHandler = std::function<void(CommandStream stream, std::string_view chunk)>;

    enum class Completion
    {
        // Stop once the shell has exited, after taking what its pipes already hold: a background
        // process it left behind does not keep the caller waiting.
        ProcessExit,
        // Read until every process holding the pipes has closed them.
        StreamsClosed,
    };

    struct Outcome
    {
        // The shell's exit status, 128 + N when signal N ended it; -1 when it never ran.
        int exitCode = -1;
        // Why the command never ran ("Failed to parse command: ...", a pipe or start failure).
        std::string setupError;
        // The stop flag was raised: the command and every process of its group were killed.
        bool stopped = false;
    };

    static constexpr size_t kChunkSize = 4095;
    // How often a run with a stop flag looks at it while the command is quiet.
    static constexpr int kStopCheckMs = 50;

    // With a stop flag, the command runs in a process group of its own, and once the flag is set
    // the whole group is killed (a shell's children too, which may hold the pipes) and Run returns.
    static Outcome Run(const std::string& command, const OutputHandler& onOutput, Completion completion,
                       const std::atomic<bool>* stop = nullptr);
};
