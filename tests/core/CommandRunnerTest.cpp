/*
 * Runs real shell commands through the runner and checks what comes back: the exit code, both
 * output streams, setup errors, and what the child inherits. Most tests go through one helper that
 * gathers the streamed chunks into two strings beside the outcome. The completion mode decides
 * whether a run ends with the shell or only when its pipes are closed, and one test sets the two
 * modes against each other with a background child.
 */
#include "core/CommandRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace
{
struct Captured
{
    std::string out;
    std::string err;
    CommandRunner::Outcome outcome;
};

Captured Capture(const std::string& command,
                 CommandRunner::Completion completion = CommandRunner::Completion::StreamsClosed)
{
    Captured captured;
    captured.outcome = CommandRunner::Run(
        command,
        [&captured](CommandStream stream, std::string_view chunk) {
            // Chunks of one stream are joined as they arrive, so a test sees each stream whole but
            // not how the two interleaved.
            EXPECT_LE(chunk.size(), CommandRunner::kChunkSize);
            (stream == CommandStream::Output ? captured.out : captured.err).append(chunk);
        },
        completion);
    return captured;
}

// Restores a signal's disposition when the test ends.
class IgnoredSignal
{
public:
    // signal() returns the handler it replaces. The destructor puts it back even when a failed
    // ASSERT leaves the test early.
    explicit IgnoredSignal(int signal) : m_Signal(signal) { m_Previous = ::signal(signal, SIG_IGN); }
    ~IgnoredSignal() { ::signal(m_Signal, m_Previous); }

private:
    int m_Signal;
    sighandler_t m_Previous;
};
}

TEST(CommandRunnerTest, ReportsTheShellsExitCodeAndSignalsAs128PlusTheirNumber)
{
    struct Case
    {
        const char* command;
        int exitCode;
    };
    // 127 is the shell's own answer for a command it cannot find. A shell that kills itself with
    // SIGKILL, 9, gives 137.
    const Case cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"vesk_no_such_command_here", 127},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        // No case leaves a background child, so both modes must give the same answer.
        for (auto completion : {CommandRunner::Completion::ProcessExit, CommandRunner::Completion::StreamsClosed})
        {
            const Captured r = Capture(c.command, completion);
            EXPECT_EQ(r.outcome.exitCode, c.exitCode);
            EXPECT_EQ(r.outcome.setupError, "");
        }
    }
}

TEST(CommandRunnerTest, KeepsBothStreamsApartAndWhole)
{
    // More than a pipe's buffer on both streams at once: neither stream may stall the other.
    const Captured r = Capture("printf 'one\\ntwo'; printf 'oops' >&2; head -c 300000 /dev/zero | tr '\\0' x; "
                               "head -c 200000 /dev/zero | tr '\\0' y >&2",
                               CommandRunner::Completion::ProcessExit);
    EXPECT_EQ(r.outcome.exitCode, 0);
    // ProcessExit must still deliver everything written before the shell ended, not just what had
    // been read by then.
    EXPECT_EQ(r.out, "one\ntwo" + std::string(300000, 'x'));
    EXPECT_EQ(r.err, "oops" + std::string(200000, 'y'));
}

TEST(CommandRunnerTest, RefusesWhatTheSplitterRefusesWithoutStartingAShell)
{
    struct Case
    {
        const char* command;
        const char* error;
    };
    const Case cases[] = {
        {"echo 'open", "Failed to parse command: Unclosed quote in command"},
        {"  \t ", "Failed to parse command: Command is empty"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        const Captured r = Capture(c.command);
        // A shell's exit status lies between 0 and 255, so -1 cannot be mistaken for one.
        EXPECT_EQ(r.outcome.exitCode, -1);
        EXPECT_EQ(r.outcome.setupError, c.error);
        EXPECT_EQ(r.out + r.err, "");
    }
}

TEST(CommandRunnerTest, TheChildGetsNoInputNoDescriptorOfOursAndDefaultSignals)
{
    TempDir dir;
    // A descriptor opened without O_CLOEXEC, as a library might leave one.
    const int leaky = open((dir.Path() / "leaky").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(leaky, 0);
    IgnoredSignal ignorePipe(SIGPIPE);

    // cat returns at once with status 0 only if its input is already at the end.
    const Captured input = Capture("cat; echo \"read:$?\"");
    EXPECT_EQ(input.out, "read:0\n");

    // /proc/self is the process that looks, so the number exists there only if the child inherited
    // the descriptor.
    const Captured fds = Capture("test -e /proc/self/fd/" + std::to_string(leaky) + " && echo leaked || echo closed");
    EXPECT_EQ(fds.out, "closed\n");

    // SIGPIPE ignored here must not stay ignored in the command.
    const Captured pipe = Capture("kill -PIPE $$; echo survived");
    // The signal has to end the shell before its echo: 128 + 13 = 141.
    EXPECT_EQ(pipe.outcome.exitCode, 128 + SIGPIPE);
    EXPECT_EQ(pipe.out, "");
    close(leaky);
}

TEST(CommandRunnerTest, ProcessExitLeavesABackgroundChildBehindWhileStreamsClosedWaitsForIt)
{
    TempDir dir;
    const std::string flag = (dir.Path() / "release").string();
    // The background child holds the pipes until the test releases it after Run returned; a
    // runner that waited for the pipes would never return.
    const Captured early = Capture("(while [ ! -e '" + flag + "' ]; do sleep 0.01; done; echo late) & echo started",
                                   CommandRunner::Completion::ProcessExit);
    // Lets the background loop end. Creating the file before the run returned would no longer show
    // that nothing waited for the child.
    std::ofstream(flag).put('x');
    EXPECT_EQ(early.outcome.exitCode, 0);
    EXPECT_EQ(early.out, "started\n");

    // This child ends by itself, because the run has to outlast it; "late" in the output proves
    // that it did.
    const Captured full = Capture("(sleep 0.1; echo late) & echo started", CommandRunner::Completion::StreamsClosed);
    EXPECT_EQ(full.outcome.exitCode, 0);
    EXPECT_EQ(full.out, "started\nlate\n");
}

TEST(CommandRunnerTest, AHandlerThatThrowsLeavesNoChildRunning)
{
    // yes writes without end, so the run can finish only if the exception also stops the child.
    // waitpid then answers -1 because no child exists; 0 would mean that one is still running.
    EXPECT_THROW(CommandRunner::Run(
                     "yes", [](CommandStream, std::string_view) { throw std::runtime_error("stop"); },
                     CommandRunner::Completion::StreamsClosed),
                 std::runtime_error);
    // The child was reaped: nothing is left to wait for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}
