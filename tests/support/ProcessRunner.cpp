/*
 * Starts a child with posix_spawn, collects its two output streams until both end or the deadline
 * passes, then reaps it. The child gets the write ends of two pipes as its standard output and
 * error, and the parent polls the read ends into the matching strings of the result.
 */
#include "support/ProcessRunner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Closes its descriptors on every path out of RunProcess.
struct Pipe
{
    int fds[2] = {-1, -1};
    Pipe()
    {
        // O_CLOEXEC keeps the original descriptors out of the started program. The copies that
        // dup2 makes in the child do not carry the flag, so its output streams stay open.
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    // The -1 makes a repeated call do nothing, which matters because the destructor calls both
    // close methods after RunProcess has already closed the write ends.
    void CloseRead()
    {
        if (fds[0] >= 0)
            close(fds[0]);
        fds[0] = -1;
    }
    void CloseWrite()
    {
        if (fds[1] >= 0)
            close(fds[1]);
        fds[1] = -1;
    }
};

struct SpawnActions
{
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};
} // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& workingDirectory,
                         std::chrono::milliseconds timeout)
{
    if (argv.empty())
        throw std::runtime_error("RunProcess: no program");

    Pipe out;
    Pipe err;
    SpawnActions spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, out.fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, err.fds[1], STDERR_FILENO);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&spawn.actions, workingDirectory.c_str());

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of the argument array by this null pointer.
    args.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0].c_str(), &spawn.actions, nullptr, args.data(), environ);
    if (rc != 0)
        throw std::runtime_error("posix_spawn " + argv[0] + ": " + std::strerror(rc));
    // While the parent held a write end, the pipes would never report end of file and the loop
    // below would run until the timeout.
    out.CloseWrite();
    err.CloseWrite();

    ProcessResult result;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Both streams are watched together, because a child blocked on one full pipe would never
    // finish the other.
    pollfd fds[2] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        int n = poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
            if (got > 0)
            {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            }
            else if (got == 0 || errno != EINTR)
            {
                // poll skips negative descriptors, so the other stream carries on alone; the
                // pipe's destructor still closes the real one.
                fds[i].fd = -1;
                --open;
            }
        }
    }

    int status = 0;
    // A child ended by the kill above is reaped here too, leaving exitCode at -1 and termSignal at
    // SIGKILL.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.termSignal = WTERMSIG(status);
    return result;
}

std::filesystem::path TestBinaryDirectory()
{
    const char* dir = std::getenv("VESK_TEST_BIN_DIR");
    if (!dir || !*dir)
        throw std::runtime_error("VESK_TEST_BIN_DIR is not set");
    return dir;
}
