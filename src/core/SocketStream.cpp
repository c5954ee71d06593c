/*
 * Bounds a receive or send by a fixed point in time: each turn of the loops works out the time
 * left anew, so interruptions and false wake-ups do not lengthen the wait.
 */
#include "core/SocketStream.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <poll.h>
#include <sys/socket.h>

void SocketStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    httplib::detail::get_remote_ip_and_port(m_Socket, ip, port);
}

void SocketStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    httplib::detail::get_local_ip_and_port(m_Socket, ip, port);
}

// Parts of a millisecond are dropped, so 1.5 ms left gives 1. The lower bound matters because poll
// takes a negative timeout as waiting without end.
int SocketStream::MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

bool SocketStream::WaitFor(socket_t sock, short events, Clock::time_point deadline, bool* timedOut)
{
    for (;;)
    {
        pollfd descriptor{sock, events, 0};
        const int ready = ::poll(&descriptor, 1, MillisecondsUntil(deadline));
        // An error or hang-up on the socket also counts as ready; the recv or send that follows
        // reports it.
        if (ready > 0)
            return true;
        if (ready == 0)
        {
            if (timedOut)
                *timedOut = true;
            return false;
        }
        if (errno != EINTR)
            return false;
    }
}

ssize_t SocketStream::ReceiveBefore(char* data, size_t size, Clock::time_point deadline, bool* timedOut) const
{
    for (;;)
    {
        if (!WaitFor(m_Socket, POLLIN, deadline, timedOut))
            return -1;
        const ssize_t n = ::recv(m_Socket, data, size, 0);
        // A result of 0 is passed on too: the peer has closed its side.
        if (n >= 0 || (errno != EAGAIN && errno != EINTR))
            return n;
    }
}

ssize_t SocketStream::SendBefore(const char* data, size_t size, Clock::time_point deadline, bool* timedOut) const
{
    for (;;)
    {
        if (!WaitFor(m_Socket, POLLOUT, deadline, timedOut))
            return -1;
        // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE, which ends the
        // process by default. The count returned may be less than size.
        const ssize_t n = ::send(m_Socket, data, size, MSG_NOSIGNAL);
        if (n >= 0 || (errno != EAGAIN && errno != EINTR))
            return n;
    }
}
