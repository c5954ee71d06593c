#pragma once

#include <chrono>
#include <string>

#include <httplib.h>

// A connected socket as the HTTP library's stream, for the streams whose reads and writes wait for
// the socket only until a time they choose: the socket's own queries, and waiting, receiving and
// sending up to a deadline. The socket stays its owner's.
class SocketStream : public httplib::Stream
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SocketStream(socket_t sock) : m_Socket(sock) {}

    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_Socket; }

    // Milliseconds from now to the deadline as poll takes them: 0 once it passed.
    static int MillisecondsUntil(Clock::time_point deadline);
    // Waits until the socket is ready for `events` (POLLIN, POLLOUT) or the deadline passes; an
    // interrupted wait goes on. False when the deadline passed (and then `timedOut` is set) or
    // poll failed.
    static bool WaitFor(socket_t sock, short events, Clock::time_point deadline, bool* timedOut = nullptr);

protected:
    // One recv or send once the socket is ready, before the deadline; a call that would block or
    // was interrupted is tried again. -1 when the deadline passed or the call failed.
    ssize_t ReceiveBefore(char* data, size_t size, Clock::time_point deadline, bool* timedOut = nullptr) const;
    ssize_t SendBefore(const char* data, size_t size, Clock::time_point deadline, bool* timedOut = nullptr) const;

    socket_t m_Socket;
};
