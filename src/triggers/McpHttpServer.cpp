#include "triggers/McpHttpServer.h"

#include <cerrno>
#include <cstdint>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// What a handler tells the connection loop around it: a request whose body was left unread leaves
// the connection out of step, so the connection closes after the answer.
struct ConnectionState
{
    bool closeAfterAnswer = false;
};
thread_local ConnectionState* t_Connection = nullptr;

void CloseAfterAnswer(httplib::Response& response)
{
    response.set_header("Connection", "close");
    if (t_Connection)
        t_Connection->closeAfterAnswer = true;
}

// The socket stream of one request, whose reads fail once the request's time is up.
class RequestStream : public httplib::Stream
{
public:
    RequestStream(httplib::Stream& inner, Clock::time_point deadline) : m_Inner(inner), m_Deadline(deadline) {}

    using httplib::Stream::write;
    bool is_readable() const override { return m_Inner.is_readable(); }
    bool is_writable() const override { return m_Inner.is_writable(); }
    ssize_t read(char* data, size_t size) override
    {
        if (Clock::now() >= m_Deadline)
            return -1;
        return m_Inner.read(data, size);
    }
    ssize_t write(const char* data, size_t size) override { return m_Inner.write(data, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { m_Inner.get_remote_ip_and_port(ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { m_Inner.get_local_ip_and_port(ip, port); }
    socket_t socket() const override { return m_Inner.socket(); }

private:
    httplib::Stream& m_Inner;
    Clock::time_point m_Deadline;
};

std::pair<time_t, time_t> SecondsAndMicroseconds(std::chrono::milliseconds duration)
{
    return {static_cast<time_t>(duration.count() / 1000), static_cast<time_t>(duration.count() % 1000 * 1000)};
}

bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}
} // namespace

McpHttpServer::McpHttpServer(const std::string& endpoint, const Limits& limits, PostHandler onPost)
    : m_Limits(limits), m_OnPost(std::move(onPost)), m_StopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    const auto [readSeconds, readMicroseconds] = SecondsAndMicroseconds(m_Limits.readTimeout);
    set_read_timeout(readSeconds, readMicroseconds);
    set_write_timeout(readSeconds, readMicroseconds);
    set_payload_max_length(m_Limits.maxBodyBytes);
    // An answer goes out in two writes (headers, then body); with Nagle's algorithm the second waits
    // for the client's delayed acknowledgement, some 40 ms on every request.
    set_tcp_nodelay(true);
    // SO_REUSEADDR only: a restart is not held up by connections of the last server in TIME_WAIT.
    set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    Post(endpoint, [this](const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader& reader) { HandlePost(request, response, reader); });
    Get(endpoint,
        [this](const httplib::Request& request, httplib::Response& response) { HandleGet(request, response); });
}

McpHttpServer::~McpHttpServer() { Stop(); }

bool McpHttpServer::Bind(const std::string& host, int port)
{
    if (!m_StopEvent.Valid())
        return false;
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound <= 0)
        return false;
    m_Port = bound;
    return true;
}

bool McpHttpServer::Serve() { return listen_after_bind(); }

void McpHttpServer::Stop()
{
    m_Stopping.store(true);
    if (m_StopEvent.Valid())
    {
        const uint64_t one = 1;
        // Never read: the descriptor stays readable and wakes every waiting connection.
        [[maybe_unused]] const ssize_t written = ::write(m_StopEvent.Get(), &one, sizeof(one));
    }
    // The library's own stop does nothing before its accept loop has begun; closing the socket
    // here ends a loop that begins later too.
    const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET)
    {
        ::shutdown(listening, SHUT_RDWR);
        ::close(listening);
    }
}

bool McpHttpServer::IsLoopbackOrigin(const std::string& origin)
{
    std::string rest;
    if (origin.rfind("http://", 0) == 0)
        rest = origin.substr(7);
    else if (origin.rfind("https://", 0) == 0)
        rest = origin.substr(8);
    else
        return false;

    std::string host = rest;
    std::string port;
    if (!rest.empty() && rest.front() == '[')
    {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        host = rest.substr(0, close + 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty())
        {
            if (after.front() != ':')
                return false;
            port = after.substr(1);
        }
    }
    else if (const size_t colon = rest.find(':'); colon != std::string::npos)
    {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (rest.size() > host.size() && port.empty())
        return false; // a colon without a port
    for (char c : port)
    {
        if (c < '0' || c > '9')
            return false;
    }
    if (port.size() > 5)
        return false;
    return IsLoopbackHost(host);
}

bool McpHttpServer::process_and_close_socket(socket_t sock)
{
    // Accepted sockets are not close-on-exec; a command run by a flow must not inherit one.
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
    ConnectionState state;
    t_Connection = &state;
    bool ok = true;
    for (size_t served = 0; ok && served < keep_alive_max_count_; ++served)
    {
        if (!WaitForRequest(sock))
            break;
        httplib::detail::SocketStream socketStream(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
                                                   write_timeout_usec_);
        RequestStream stream(socketStream, Clock::now() + m_Limits.requestTimeout);
        const bool last = served + 1 == keep_alive_max_count_ || m_Stopping.load();
        bool closedByClient = false;
        ok = process_request(stream, last, closedByClient, nullptr);
        if (closedByClient || state.closeAfterAnswer || m_Stopping.load())
            break;
    }
    t_Connection = nullptr;
    if (state.closeAfterAnswer)
        DrainBeforeClose(sock);
    httplib::detail::shutdown_socket(sock);
    httplib::detail::close_socket(sock);
    return ok;
}

// Closing a socket with unread bytes sends a reset, which can reach the client before it has read
// the answer (a 413 while it is still sending its body). So the answer is finished with a FIN and
// what the client still sends is read and dropped, for a bounded time and amount.
void McpHttpServer::DrainBeforeClose(socket_t sock) const
{
    ::shutdown(sock, SHUT_WR);
    const Clock::time_point deadline = Clock::now() + m_Limits.readTimeout;
    size_t dropped = 0;
    char buffer[16384];
    while (dropped < 4 * m_Limits.maxBodyBytes)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd descriptor{sock, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
            return;
        const ssize_t n = ::recv(sock, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return;
        dropped += static_cast<size_t>(n);
    }
}

// Waits for the next request on an idle connection, or for Stop.
bool McpHttpServer::WaitForRequest(socket_t sock) const
{
    pollfd descriptors[2] = {{sock, POLLIN, 0}, {m_StopEvent.Get(), POLLIN, 0}};
    int ready;
    do
        ready = ::poll(descriptors, 2, static_cast<int>(m_Limits.keepAliveTimeout.count()));
    while (ready < 0 && errno == EINTR);
    if (ready <= 0 || descriptors[1].revents != 0 || m_Stopping.load())
        return false;
    return descriptors[0].revents != 0;
}

void McpHttpServer::HandlePost(const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) const
{
    std::string body;
    const bool chunked = httplib::detail::is_chunked_transfer_encoding(request.headers);
    // A request with neither a length nor chunks has no body.
    if (chunked || request.has_header("Content-Length"))
    {
        if (!chunked && request.get_header_value<uint64_t>("Content-Length") > m_Limits.maxBodyBytes)
        {
            response.status = 413;
            CloseAfterAnswer(response);
            return;
        }
        bool tooLarge = false;
        const bool read = reader([&](const char* data, size_t length) {
            if (body.size() + length > m_Limits.maxBodyBytes)
            {
                tooLarge = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        if (!read)
        {
            response.status = tooLarge ? 413 : 400;
            CloseAfterAnswer(response);
            return;
        }
    }

    if (request.has_header("Origin") && !IsLoopbackOrigin(request.get_header_value("Origin")))
    {
        response.status = 403;
        return;
    }

    McpHttpAnswer answer = m_OnPost(body);
    response.status = answer.status;
    if (!answer.body.empty())
        response.set_content(std::move(answer.body), "application/json");
}

void McpHttpServer::HandleGet(const httplib::Request& request, httplib::Response& response) const
{
    const bool foreign = request.has_header("Origin") && !IsLoopbackOrigin(request.get_header_value("Origin"));
    response.status = foreign ? 403 : 405;
}
