#include "core/CommandRunner.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/CommandLineSplitter.h"

extern char** environ;

namespace
{
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_Fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }

    int Get() const { return m_Fd; }
    bool Valid() const { return m_Fd >= 0; }
    void Reset(int fd)
    {
        Close();
        m_Fd = fd;
    }
    void Close()
    {
        if (m_Fd >= 0)
            close(m_Fd);
        m_Fd = -1;
    }

private:
    int m_Fd = -1;
};

struct Pipe
{
    Descriptor read;
    Descriptor write;

    bool Open()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read.Reset(fds[0]);
        write.Reset(fds[1]);
        return true;
    }
};

// A posix_spawn attribute object, set up and torn down by its own pair of functions.
template <typename Object, int (*Init)(Object*), int (*Destroy)(Object*)>
class SpawnObject
{
public:
    SpawnObject() { m_Ok = Init(&m_Object) == 0; }
    ~SpawnObject()
    {
        if (m_Ok)
            Destroy(&m_Object);
    }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;

    bool Ok() const { return m_Ok; }
    Object* Get() { return &m_Object; }

private:
    Object m_Object;
    bool m_Ok = false;
};

using SpawnFileActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

bool PrepareFileActions(SpawnFileActions& actions, int outFd, int errFd)
{
    posix_spawn_file_actions_t* raw = actions.Get();
    return actions.Ok() && posix_spawn_file_actions_addopen(raw, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
           posix_spawn_file_actions_adddup2(raw, outFd, STDOUT_FILENO) == 0 &&
           posix_spawn_file_actions_adddup2(raw, errFd, STDERR_FILENO) == 0 &&
           // Descriptors that others opened without O_CLOEXEC (log files, sockets of libraries)
           // must not reach the command either.
           posix_spawn_file_actions_addclosefrom_np(raw, STDERR_FILENO + 1) == 0;
}

// The command starts with no blocked signals and default handling of the signals a program
// commonly ignores (SIGPIPE above all, or `yes | head` would never end).
bool PrepareAttributes(SpawnAttributes& attributes, bool ownGroup)
{
    if (!attributes.Ok())
        return false;
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_t* raw = attributes.Get();
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup)
    {
        flags |= POSIX_SPAWN_SETPGROUP;
        if (posix_spawnattr_setpgroup(raw, 0) != 0)
            return false;
    }
    return posix_spawnattr_setsigmask(raw, &empty) == 0 && posix_spawnattr_setsigdefault(raw, &defaults) == 0 &&
           posix_spawnattr_setflags(raw, flags) == 0;
}

int ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Reaps the child; blocking unless `noHang`. True once it has been reaped.
bool Reap(pid_t pid, int& exitCode, bool noHang)
{
    int status = 0;
    for (;;)
    {
        const pid_t result = waitpid(pid, &status, noHang ? WNOHANG : 0);
        if (result == pid)
        {
            exitCode = ExitCodeOf(status);
            return true;
        }
        if (result == 0)
            return false;
        if (errno != EINTR)
        {
            exitCode = -1;
            return true; // nothing left to wait for
        }
    }
}

struct OutputPipe
{
    Descriptor* fd;
    CommandStream stream;
};

class OutputReader
{
public:
    OutputReader(Descriptor& out, Descriptor& err, const CommandRunner::OutputHandler& onOutput)
        : m_Pipes{{&out, CommandStream::Output}, {&err, CommandStream::Error}}, m_OnOutput(onOutput)
    {
    }

    bool AnyOpen() const { return m_Pipes[0].fd->Valid() || m_Pipes[1].fd->Valid(); }

    // Waits up to `timeoutMs` (-1: no limit) for output or for `extraFd` to become readable, and
    // reads one chunk from each pipe that has something. Returns whether extraFd is readable.
    bool Poll(int timeoutMs, int extraFd = -1)
    {
        pollfd fds[3];
        OutputPipe* owners[2] = {};
        const nfds_t pipes = ListOpen(fds, owners);
        nfds_t count = pipes;
        if (extraFd >= 0)
            fds[count++] = {extraFd, POLLIN, 0};
        if (count == 0)
            return false;

        const int ready = poll(fds, count, timeoutMs);
        if (ready < 0)
        {
            if (errno == EINTR)
                return false;
            // poll itself failing leaves no way to wait for the pipes: stop reading them.
            for (OutputPipe& pipe : m_Pipes)
                pipe.fd->Close();
            return false;
        }
        ReadReady(fds, owners, pipes);
        return extraFd >= 0 && fds[pipes].revents != 0;
    }

    // Takes what the pipes hold right now, without waiting for more.
    void Drain()
    {
        // Bounded, so a process left behind that writes without pause cannot keep us here.
        for (int round = 0; round < 256 && AnyOpen(); ++round)
        {
            pollfd fds[2];
            OutputPipe* owners[2] = {};
            const nfds_t count = ListOpen(fds, owners);
            const int ready = poll(fds, count, 0);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return;
            ReadReady(fds, owners, count);
        }
    }

private:
    // The open pipes, first in fds (with their owners beside them); returns how many.
    nfds_t ListOpen(pollfd* fds, OutputPipe** owners)
    {
        nfds_t count = 0;
        for (OutputPipe& pipe : m_Pipes)
        {
            if (!pipe.fd->Valid())
                continue;
            fds[count] = {pipe.fd->Get(), POLLIN, 0};
            owners[count++] = &pipe;
        }
        return count;
    }

    void ReadReady(const pollfd* fds, OutputPipe** owners, nfds_t count)
    {
        for (nfds_t i = 0; i < count; ++i)
        {
            if (fds[i].revents != 0)
                ReadChunk(*owners[i]);
        }
    }

    void ReadChunk(OutputPipe& pipe)
    {
        ssize_t got;
        do
            got = read(pipe.fd->Get(), m_Buffer, CommandRunner::kChunkSize);
        while (got < 0 && errno == EINTR);
        if (got > 0)
        {
            if (m_OnOutput)
                m_OnOutput(pipe.stream, std::string_view(m_Buffer, static_cast<size_t>(got)));
            return;
        }
        if (got < 0 && errno == EAGAIN)
            return;
        pipe.fd->Close(); // end of stream, or a read error that would repeat
    }

    OutputPipe m_Pipes[2];
    const CommandRunner::OutputHandler& m_OnOutput;
    char m_Buffer[CommandRunner::kChunkSize + 1];
};
} // namespace

CommandRunner::Outcome CommandRunner::Run(const std::string& command, const OutputHandler& onOutput,
                                          Completion completion, const std::atomic<bool>* stop)
{
    Outcome outcome;
    Pipe out;
    if (!out.Open())
    {
        outcome.setupError = "Failed to create stdout pipe";
        return outcome;
    }
    Pipe err;
    if (!err.Open())
    {
        outcome.setupError = "Failed to create stderr pipe";
        return outcome;
    }
    const CommandSplitResult split = CommandLineSplitter::Split(command);
    if (!split.success)
    {
        outcome.setupError = "Failed to parse command: " + split.error;
        return outcome;
    }

    SpawnFileActions actions;
    SpawnAttributes attributes;
    pid_t pid = -1;
    int spawnError = ENOMEM;
    if (PrepareFileActions(actions, out.write.Get(), err.write.Get()) && PrepareAttributes(attributes, stop != nullptr))
    {
        const char* argv[] = {"sh", "-c", split.shellCommand.c_str(), nullptr};
        spawnError = posix_spawn(&pid, "/bin/sh", actions.Get(), attributes.Get(), const_cast<char**>(argv), environ);
    }
    // Our copies of the write ends go at once, so the pipes report their end when the command's
    // last writer closes them.
    out.write.Close();
    err.write.Close();
    if (spawnError != 0)
    {
        outcome.setupError = "CreateProcess failed with error: " + std::to_string(spawnError);
        return outcome;
    }

    OutputReader reader(out.read, err.read, onOutput);
    bool reaped = false;
    // A stop request ends the whole group: the shell, and whatever it started that holds the pipes.
    const auto stopRequested = [&]() {
        if (!stop || !stop->load())
            return false;
        kill(-pid, SIGKILL);
        out.read.Close();
        err.read.Close();
        outcome.stopped = true;
        return true;
    };
    const int quietWait = stop ? kStopCheckMs : -1;
    try
    {
        if (completion == Completion::ProcessExit)
        {
            // A pidfd wakes poll when the shell exits; without one (an old kernel) poll looks every 10 ms.
            Descriptor exitFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
            while (reader.AnyOpen() && !reaped && !stopRequested())
            {
                const bool exitSignalled = reader.Poll(exitFd.Valid() ? quietWait : 10, exitFd.Get());
                if (exitSignalled || !exitFd.Valid())
                    reaped = Reap(pid, outcome.exitCode, true);
            }
            if (reaped)
                reader.Drain();
        }
        else
        {
            while (reader.AnyOpen() && !stopRequested())
                reader.Poll(quietWait);
        }
    }
    catch (...)
    {
        // The handler threw: close our ends so the command cannot block on a full pipe, and
        // leave no zombie behind.
        out.read.Close();
        err.read.Close();
        if (!reaped)
            Reap(pid, outcome.exitCode, false);
        throw;
    }
    if (!reaped)
        Reap(pid, outcome.exitCode, false);
    return outcome;
}
