/*
 * Forks and executes a program, then polls for its exit. m_Pid is positive only while a child is
 * still to be reaped, and Wait, Signal and Stop rely on that.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

ChildProcess::~ChildProcess() { Stop(2s); }

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd,
                         const std::string& outputFile)
{
    m_Pid = ::fork();
    if (m_Pid < 0)
        return false;
    if (m_Pid == 0)
    {
        int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // Keeps the parent's other descriptors below 1024, such as sockets, from staying open in
        // the child.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd)
                ::close(fd);
        for (const std::string& entry : env)
            ::putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execv needs the null at the end. It returns only on failure, and the child then exits
        // with 127.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return true;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    if (m_Pid <= 0)
        return m_Status;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        int status = 0;
        if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid)
        {
            // Once reaped, the pid may be reused, so clearing it stops later signals; further
            // waits return m_Status. A child ended by SIGTERM gives 128 + 15 = 143.
            m_Pid = 0;
            m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_Status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(20ms);
    }
}

void ChildProcess::Signal(int sig)
{
    if (m_Pid > 0)
        ::kill(m_Pid, sig);
}

void ChildProcess::Stop(std::chrono::milliseconds grace)
{
    if (m_Pid <= 0)
        return;
    Signal(SIGTERM);
    if (Wait(grace) < 0)
    {
        // SIGKILL cannot be caught; the second wait reaps the child.
        Signal(SIGKILL);
        Wait(5s);
    }
}
