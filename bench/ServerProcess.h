#pragma once

// The fake OpenAI server in a child process of its own, so that a benchmark's processor time holds
// the side it measures and none of the server's parsing and answering.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/FakeOpenAIServer.h"

namespace bench
{
// Processor time of every thread of this process.
inline double ProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Forks before the caller starts any thread: the child sets up the server with `routes` and
// answers until this object goes (or the parent dies).
class ServerProcess
{
public:
    explicit ServerProcess(const std::function<void(FakeOpenAIServer&)>& routes)
    {
        int toParent[2];
        int hold[2];
        if (::pipe(toParent) != 0 || ::pipe(hold) != 0)
            return;
        m_Pid = ::fork();
        if (m_Pid == 0)
        {
            ::close(toParent[0]);
            ::close(hold[1]);
            {
                FakeOpenAIServer server;
                server.SetRecording(false);
                routes(server);
                const std::string root = server.Root() + "\n";
                if (::write(toParent[1], root.data(), root.size()) != static_cast<ssize_t>(root.size()))
                    ::_exit(1);
                ::close(toParent[1]);
                char byte;
                while (::read(hold[0], &byte, 1) > 0)
                {
                }
            }
            ::_exit(0);
        }
        ::close(toParent[1]);
        ::close(hold[0]);
        m_Hold = hold[1];
        char byte;
        while (::read(toParent[0], &byte, 1) == 1 && byte != '\n')
            m_Root += byte;
        ::close(toParent[0]);
    }
    ~ServerProcess()
    {
        if (m_Hold >= 0)
            ::close(m_Hold);
        if (m_Pid > 0)
        {
            int status = 0;
            ::waitpid(m_Pid, &status, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The server's root ("http://127.0.0.1:<port>/v1"); empty when it did not start.
    const std::string& Root() const { return m_Root; }

private:
    pid_t m_Pid = -1;
    int m_Hold = -1;
    std::string m_Root;
};
} // namespace bench
