/*
 * Starts an X server as a child process and learns its display number through a pipe; a separate
 * helper counts an image's colours with identify.
 */
#include "support/XvfbDisplay.h"

#include "support/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

bool XvfbDisplay::Start()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The server picks a free display number and writes it to the descriptor.
    bool started = m_Server.Start(
        {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
        fds[1]);
    ::close(fds[1]);
    std::string number;
    if (started)
    {
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // The number may arrive in pieces, so only the newline completes it: "1" alone could be
        // the start of "12".
        while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos)
        {
            // The short poll brings the loop back to the deadline even while the server is silent.
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char buffer[16];
            ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
            // End of file means that no write end is open any more, which can only show because
            // the parent closed its own.
            if (n <= 0)
                break;
            number.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fds[0]);
    try
    {
        // stoi stops at the newline, so "99\n" gives 99.
        m_Number = number.find('\n') == std::string::npos ? -1 : std::stoi(number);
    }
    catch (const std::exception&)
    {
        m_Number = -1;
    }
    return m_Number >= 0;
}

int CountImageColours(const std::filesystem::path& image)
{
    ProcessResult r = RunProcess({"/usr/bin/identify", "-format", "%k", image.string()}, {}, std::chrono::seconds(30));
    try
    {
        return r.exitCode == 0 ? std::stoi(r.out) : 0;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}
