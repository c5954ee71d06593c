/*
 * Checks how a command line is split into a program, its arguments and a form for the shell, using
 * two tables of cases. The first compares each field of the split result, error text included,
 * with literal expectations. The second hands the shell form to a real /bin/sh and compares what
 * it prints. Where a case says so, the split tokens must also reproduce that output, which holds
 * the splitter's own scan against the shell's quoting rules.
 */
#include "core/CommandLineSplitter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It hands the test's own environment to the spawned
// shell.
extern char** environ;

namespace
{
// Runs `/bin/sh -c <command>` the way the process runner does and returns its standard output.
std::string RunShell(const std::string& command, int* exitCode)
{
    int pipeFds[2];
    // Close-on-exec keeps both original ends out of the child. The copy made onto its standard
    // output below does not carry the flag, so the shell can still write to it.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return "<pipe failed>";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno. If it fails, the output stays
    // empty and the caller's exit code is left as it was.
    int rc = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    if (rc == 0)
    {
        char buffer[4096];
        ssize_t n;
        // Read reports the end only once every write end is closed, so the parent's copy had to be
        // closed before this loop. Draining before waitpid also keeps a child with more output
        // than the pipe holds from blocking for ever.
        while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0)
            output.append(buffer, static_cast<size_t>(n));
        // A death by signal is folded into 128 plus the signal number, as shells report it:
        // SIGTERM, 15, gives 143.
        int status = 0;
        ::waitpid(pid, &status, 0);
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(pipeFds[0]);
    return output;
}
} // namespace

TEST(CommandLineSplitter, SplitsAndReportsErrors)
{
    struct Case
    {
        std::string command;
        // Trimmed at both ends, with a line break turned into a blank and a backslash before a
        // newline removed together with it; quotes and other escapes stay as typed.
        std::string shell;
        std::string program;
        std::vector<std::string> args;
        std::string error; // empty: success
    };
    // A backslash outside quotes makes a control character before n, t or r and otherwise yields
    // the next character, so C:\x\y.exe becomes C:xy.exe. Backquotes group like the other quotes,
    // and a pipe sign is plain text.
    const Case cases[] = {
        {" \t\n ls \r\n", "ls", "ls", {}, ""},
        {"dir /b", "dir /b", "dir", {"/b"}, ""},
        {"a|b", "a|b", "a|b", {}, ""},
        {"echo \"a b\" c", "echo \"a b\" c", "echo", {"a b", "c"}, ""},
        {"C:\\x\\y.exe", "C:\\x\\y.exe", "C:xy.exe", {}, ""},
        {"ab\"c d\"e", "ab\"c d\"e", "abc de", {}, ""},
        {"say \"it's\"", "say \"it's\"", "say", {"it's"}, ""},
        {"p \\n\\t\\r\\q", "p \\n\\t\\r\\q", "p", {"\n\t\rq"}, ""},
        {"p `a b` 'c \"d'", "p `a b` 'c \"d'", "p", {"a b", "c \"d"}, ""},
        {"first \\\nsecond", "first second", "first", {"second"}, ""},
        {"one\ntwo", "one two", "one", {"two"}, ""},
        {"x\\\r\ny", "x\\ y", "x\r", {"y"}, ""},
        {"prog \"\"", "prog \"\"", "prog", {""}, ""},
        {"prog \"\" next", "prog \"\" next", "prog", {"next"}, ""},
        {"prog \\\"a", "prog \\\"a", "prog", {"\"a"}, ""},
        {"", "", "", {}, "Command is empty"},
        {" \t\r\n", "", "", {}, "Command is empty"},
        {"\\", "", "", {}, "No command found"},
        {"\"\"", "\"\"", "", {}, "No command found"},
        {"echo \"a b", "echo \"a b", "", {}, "Unclosed quote in command"},
        {"echo a \"b\" \"", "echo a \"b\" \"", "", {}, "Unclosed quote in command"},
        {"don't", "don't", "", {}, "Unclosed quote in command"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        CommandSplitResult r = CommandLineSplitter::Split(c.command);
        EXPECT_EQ(r.success, c.error.empty());
        EXPECT_EQ(r.error, c.error);
        // Checked for failing cases too: an unclosed quote still leaves the trimmed text here,
        // while program and arguments stay empty.
        EXPECT_EQ(r.shellCommand, c.shell);
        EXPECT_EQ(r.program, c.program);
        EXPECT_EQ(r.args, c.args);
    }
}

// The shell form must run what the user wrote; where the token scan and POSIX quoting agree,
// the shell sees exactly the tokens the splitter found.
TEST(CommandLineSplitter, ShellRunsTheCommandWithTheUsersQuoting)
{
    struct Case
    {
        std::string command;
        std::string expectedOutput;
        // False where the shell acts on operators or expansions that the splitter takes as plain
        // text.
        bool tokensMatchShell;
    };
    // The shell's printf repeats its format for each further argument, so the brackets make word
    // boundaries visible: a "b c" prints [a][b c].
    const Case cases[] = {
        {"printf '[%s]' plain", "[plain]", true},
        {"printf '[%s]' a \"b c\" 'd  e' f\\ g", "[a][b c][d  e][f g]", true},
        {"printf '[%s]' ab\"c d\"e \"it's\" it\\'s", "[abc de][it's][it's]", true},
        {"printf '[%s]' \"\"", "[]", true},
        {"printf '[%s]' \"a\\\"b\" x\\\\y", "[a\"b][x\\y]", true},
        {"printf '[%s]' one \\\n   two\nthree", "[one][two][three]", true},
        {"printf '[%s]' a b | tr a-z A-Z", "[A][B]", false},
        {"printf '[%s]' x > /dev/null; printf done", "done", false},
        {"printf '[%s]' \"$((1+2))\"", "[3]", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        CommandSplitResult r = CommandLineSplitter::Split(c.command);
        ASSERT_TRUE(r.success) << r.error;
        // Stays -1, and so fails the check below, if the shell could not be started.
        int exitCode = -1;
        EXPECT_EQ(RunShell(r.shellCommand, &exitCode), c.expectedOutput);
        EXPECT_EQ(exitCode, 0);
        if (c.tokensMatchShell)
        {
            ASSERT_EQ(r.program, "printf");
            ASSERT_FALSE(r.args.empty());
            EXPECT_EQ(r.args[0], "[%s]");
            std::string fromTokens;
            // Starts at 1 because the first argument is the format itself.
            for (size_t i = 1; i < r.args.size(); ++i)
                fromTokens += "[" + r.args[i] + "]";
            EXPECT_EQ(fromTokens, c.expectedOutput);
        }
    }
}
