#include "triggers/McpHttpServer.h"

#include "core/SocketStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// The library refuses a header line longer than this (400); such a request goes to it as it is.
constexpr size_t kMaxHeaderLineBytes = CPPHTTPLIB_HEADER_MAX_LENGTH;
// A chunk-size line is a few bytes; a longer one is left to the library to refuse.
constexpr size_t kMaxChunkLineBytes = 1024;
// What a closing connection may still send, read and dropped so that the answer is not lost to a
// reset.
constexpr size_t kDrainBytes = size_t(4) << 20;
// How long a worker that has answered waits for the connection's next request before handing it
// back to the reader: a client calling one tool after another sends it at once, and taking it here
// spares two hand-overs between threads a call. A silent connection holds a worker no longer.
constexpr std::chrono::milliseconds kLinger{3};

// What a handler learns from the connection loop around it, and tells it: a request whose body was
// left unread leaves the connection out of step, so the connection closes after the answer.
struct ConnectionState
{
    bool foreignOrigin = false;
    bool closeAfterAnswer = false;
};
thread_local ConnectionState* t_Connection = nullptr;

void CloseAfterAnswer(httplib::Response& response)
{
    response.set_header("Connection", "close");
    if (t_Connection)
        t_Connection->closeAfterAnswer = true;
}

bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// A header line's name and value as the library reads them: the name is everything before the
// colon, the value has its surrounding spaces and tabs removed.
bool SplitHeaderLine(const char* begin, const char* end, std::string& name, std::string& value)
{
    const char* colon = std::find(begin, end, ':');
    if (colon == end)
        return false;
    name.assign(begin, colon);
    const char* valueBegin = colon + 1;
    while (valueBegin < end && (*valueBegin == ' ' || *valueBegin == '\t'))
        ++valueBegin;
    const char* valueEnd = end;
    while (valueEnd > valueBegin && (valueEnd[-1] == ' ' || valueEnd[-1] == '\t'))
        --valueEnd;
    value.assign(valueBegin, valueEnd);
    return true;
}

// One request as a worker reads it: the bytes read ahead of it first; past them (only for a
// request handed over before it had arrived whole) the socket, until the request's deadline.
// Writes wait for the socket up to the write time-out each.
class BufferedStream : public SocketStream
{
public:
    BufferedStream(const std::string& buffer, size_t limit, socket_t sock, bool readsSocket, Clock::time_point deadline,
                   std::chrono::milliseconds ioTimeout)
        : SocketStream(sock),
          m_Buffer(buffer),
          m_Limit(limit),
          m_ReadsSocket(readsSocket),
          m_Deadline(deadline),
          m_IoTimeout(ioTimeout)
    {
    }

    size_t Consumed() const { return m_Position; }
    bool Overran() const { return m_Overran; }

    using httplib::Stream::write;
    bool is_readable() const override { return m_Position < m_Limit || m_ReadsSocket; }
    bool is_writable() const override { return WaitFor(m_Socket, POLLOUT, Clock::now() + m_IoTimeout); }
    ssize_t read(char* data, size_t size) override
    {
        if (m_Position < m_Limit)
        {
            const size_t n = std::min(size, m_Limit - m_Position);
            std::memcpy(data, m_Buffer.data() + m_Position, n);
            m_Position += n;
            return static_cast<ssize_t>(n);
        }
        if (!m_ReadsSocket)
        {
            // Past the end of a request read whole: the library and the reader disagree on where
            // it ends, so the connection is not used again.
            m_Overran = true;
            return -1;
        }
        return ReceiveBefore(data, size, std::min(m_Deadline, Clock::now() + m_IoTimeout));
    }
    ssize_t write(const char* data, size_t size) override { return SendBefore(data, size, Clock::now() + m_IoTimeout); }

private:
    const std::string& m_Buffer;
    size_t m_Limit;
    size_t m_Position = 0;
    bool m_ReadsSocket;
    bool m_Overran = false;
    Clock::time_point m_Deadline;
    std::chrono::milliseconds m_IoTimeout;
};
} // namespace

// One client connection and what has been read of its next request.
struct McpHttpServer::Connection
{
    explicit Connection(socket_t s) : sock(s) {}
    ~Connection()
    {
        httplib::detail::shutdown_socket(sock);
        httplib::detail::close_socket(sock);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A new request begins at the start of the buffer.
    void Restart()
    {
        requestLineEnd = 0;
        scanned = 0;
        headerEnd = 0;
        requestEnd = 0;
        chunked = false;
        bodyEnd = 0;
        chunkPosition = 0;
        chunkTerminator = false;
        decodedBytes = 0;
        handOverEarly = false;
        foreignOrigin = false;
        const Clock::time_point now = Clock::now();
        idleSince = firstByte = lastByte = now;
    }

    socket_t sock;
    std::string buffer;
    size_t served = 0; // requests answered on this connection
    bool peerClosed = false;

    size_t requestLineEnd = 0; // 0 until the request line has arrived
    size_t scanned = 0;        // where the first header line not yet looked at begins
    size_t headerEnd = 0;      // 0 until the blank line after the headers has arrived
    size_t requestEnd = 0;     // 0 until the whole request has arrived
    bool chunked = false;
    size_t bodyEnd = 0; // for a body of known length
    size_t chunkPosition = 0;
    bool chunkTerminator = false;
    size_t decodedBytes = 0;
    // Handed to a worker before it arrived whole (a body over the cap, or framing the reader does
    // not follow): the library reads on from the socket and refuses it; the connection then closes.
    bool handOverEarly = false;
    bool foreignOrigin = false;

    bool draining = false;
    size_t dropped = 0;
    Clock::time_point drainUntil;

    Clock::time_point idleSince;
    Clock::time_point firstByte;
    Clock::time_point lastByte;
};

McpHttpServer::McpHttpServer(const std::string& endpoint, const Limits& limits, PostHandler onPost)
    : m_Limits(limits),
      m_OnPost(std::move(onPost)),
      m_StopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_WakeEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    set_payload_max_length(m_Limits.maxBodyBytes);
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

McpHttpServer::~McpHttpServer()
{
    Stop();
    const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET)
        httplib::detail::close_socket(listening);
}

bool McpHttpServer::Bind(const std::string& host, int port)
{
    if (!m_StopEvent.Valid() || !m_WakeEvent.Valid())
        return false;
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound <= 0)
        return false;
    m_Port = bound;
    return true;
}

void McpHttpServer::Stop()
{
    m_Stopping.store(true);
    if (m_StopEvent.Valid())
    {
        const uint64_t one = 1;
        // Never read: the descriptor stays readable and wakes every wait.
        [[maybe_unused]] const ssize_t written = ::write(m_StopEvent.Get(), &one, sizeof(one));
    }
}

bool McpHttpServer::IsLoopbackOrigin(const std::string& origin)
{
    // A NUL would end the host for the address parser below while the rest names another host.
    if (origin.find('\0') != std::string::npos)
        return false;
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

bool McpHttpServer::Serve()
{
    const socket_t listening = svr_sock_.load();
    bool accepted = true;
    if (listening != INVALID_SOCKET && !m_Stopping.load())
    {
        ::fcntl(listening, F_SETFL, ::fcntl(listening, F_GETFL) | O_NONBLOCK);
        std::vector<ConnectionPtr> connections;
        std::vector<pollfd> descriptors;
        while (!m_Stopping.load())
        {
            descriptors.clear();
            descriptors.push_back({m_StopEvent.Get(), POLLIN, 0});
            descriptors.push_back({m_WakeEvent.Get(), POLLIN, 0});
            descriptors.push_back({listening, POLLIN, 0});
            Clock::time_point soonest = Clock::now() + std::chrono::hours(1);
            for (const ConnectionPtr& connection : connections)
            {
                descriptors.push_back({connection->sock, POLLIN, 0});
                Clock::time_point deadline;
                if (connection->draining)
                    deadline = connection->drainUntil;
                else if (connection->buffer.empty())
                    deadline = connection->idleSince + m_Limits.keepAliveTimeout;
                else
                    deadline = std::min(connection->firstByte + m_Limits.requestTimeout,
                                        connection->lastByte + m_Limits.readTimeout);
                soonest = std::min(soonest, deadline);
            }
            const int ready = ::poll(descriptors.data(), static_cast<nfds_t>(descriptors.size()),
                                     SocketStream::MillisecondsUntil(soonest));
            if (ready < 0 && errno != EINTR)
            {
                accepted = false;
                break;
            }
            if (m_Stopping.load())
                break;

            // Connections whose request was answered come back for the next one.
            std::vector<ConnectionPtr> returned;
            if (descriptors[1].revents != 0)
            {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(m_WakeEvent.Get(), &count, sizeof(count));
                std::lock_guard<std::mutex> lock(m_ReturnedMutex);
                returned.swap(m_Returned);
            }

            const Clock::time_point now = Clock::now();
            std::vector<ConnectionPtr> kept;
            kept.reserve(connections.size() + returned.size());
            for (size_t i = 0; i < connections.size(); ++i)
            {
                ConnectionPtr& connection = connections[i];
                if (descriptors[3 + i].revents != 0)
                    ReadConnection(*connection);
                if (!connection->draining)
                    Examine(*connection);
                if (!connection->draining && connection->requestEnd != 0)
                {
                    Dispatch(std::move(connection));
                    continue;
                }
                const bool expired =
                    connection->draining
                        ? now >= connection->drainUntil || connection->dropped > kDrainBytes
                        : (connection->buffer.empty() ? now >= connection->idleSince + m_Limits.keepAliveTimeout
                                                      : now >= std::min(connection->firstByte + m_Limits.requestTimeout,
                                                                        connection->lastByte + m_Limits.readTimeout));
                if (!connection->peerClosed && !expired)
                    kept.push_back(std::move(connection));
            }
            for (ConnectionPtr& connection : returned)
            {
                if (!connection->draining)
                    Examine(*connection); // requests sent ahead may have arrived whole already
                if (!connection->draining && connection->requestEnd != 0)
                    Dispatch(std::move(connection));
                else
                    kept.push_back(std::move(connection));
            }
            connections.swap(kept);

            if (descriptors[2].revents != 0)
            {
                for (;;)
                {
                    const socket_t sock = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (sock == INVALID_SOCKET)
                    {
                        // Out of descriptors: the pending connection stays readable, so wait a
                        // little instead of turning in place.
                        const int error = errno;
                        if (error == EMFILE || error == ENFILE)
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR && error != ECONNABORTED &&
                            error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM)
                            accepted = false;
                        break;
                    }
                    // An answer goes out in two writes (headers, then body); with Nagle's algorithm
                    // the second waits for the client's delayed acknowledgement, some 40 ms a request.
                    const int yes = 1;
                    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
                    auto connection = std::make_unique<Connection>(sock);
                    connection->Restart();
                    connections.push_back(std::move(connection));
                }
                if (!accepted)
                    break;
            }
        }
        // Idle connections and requests still arriving are closed at once.
        connections.clear();
    }
    const socket_t closing = svr_sock_.exchange(INVALID_SOCKET);
    if (closing != INVALID_SOCKET)
        httplib::detail::close_socket(closing);
    StopWorkers();
    {
        std::lock_guard<std::mutex> lock(m_ReturnedMutex);
        m_Returned.clear();
    }
    return accepted;
}

void McpHttpServer::ReadConnection(Connection& connection)
{
    char chunk[16384];
    while (connection.buffer.size() < BufferBound() || connection.draining)
    {
        const ssize_t n = ::recv(connection.sock, chunk, sizeof(chunk), 0);
        if (n > 0)
        {
            if (connection.draining)
            {
                connection.dropped += static_cast<size_t>(n);
                if (connection.dropped > kDrainBytes)
                    return;
                continue;
            }
            if (connection.buffer.empty())
                connection.firstByte = Clock::now();
            connection.lastByte = Clock::now();
            connection.buffer.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            connection.peerClosed = true;
        if (n == 0 || errno != EINTR)
            return;
    }
}

// What one connection holds at most: a body of many small chunks is larger than its content. A
// request still incomplete at this size goes to a worker as it is.
size_t McpHttpServer::BufferBound() const { return m_Limits.maxHeaderBytes + 2 * m_Limits.maxBodyBytes + 65536; }

void McpHttpServer::Examine(Connection& connection)
{
    std::string& buffer = connection.buffer;
    if (connection.requestEnd != 0 || buffer.empty())
        return;
    auto handOver = [&] {
        connection.handOverEarly = true;
        connection.requestEnd = buffer.size();
    };
    if (connection.handOverEarly)
        return handOver();
    Frame(connection);
    if (connection.requestEnd == 0 && !connection.draining && buffer.size() >= BufferBound())
        handOver();
}

void McpHttpServer::Frame(Connection& connection)
{
    std::string& buffer = connection.buffer;
    auto handOver = [&] {
        connection.handOverEarly = true;
        connection.requestEnd = buffer.size();
    };

    if (connection.headerEnd == 0)
    {
        // Lines end at a line feed, as the library reads them; the headers end at the first line
        // after the request line that is a bare CR LF.
        for (size_t lineFeed; (lineFeed = buffer.find('\n', connection.scanned)) != std::string::npos;)
        {
            const size_t begin = connection.scanned;
            connection.scanned = lineFeed + 1;
            if (connection.requestLineEnd == 0)
            {
                connection.requestLineEnd = lineFeed + 1;
                continue;
            }
            if (lineFeed - begin == 1 && buffer[begin] == '\r')
            {
                connection.headerEnd = lineFeed + 1;
                break;
            }
            if (lineFeed + 1 - begin > kMaxHeaderLineBytes && connection.scanned <= m_Limits.maxHeaderBytes)
                return handOver(); // the library answers 400
        }
        if (connection.headerEnd == 0 ? buffer.size() > m_Limits.maxHeaderBytes
                                      : connection.headerEnd > m_Limits.maxHeaderBytes)
            return RefuseHeaders(connection);
        if (connection.headerEnd == 0)
            return;

        // What the library will make of the headers: the first Transfer-Encoding and
        // Content-Length, and every Origin.
        std::string transferEncoding, contentLength, name, value;
        bool hasTransferEncoding = false, hasContentLength = false;
        for (size_t begin = connection.requestLineEnd; begin + 2 < connection.headerEnd;)
        {
            const size_t lineFeed = buffer.find('\n', begin);
            const size_t next = lineFeed + 1;
            const bool crlf = lineFeed > begin && buffer[lineFeed - 1] == '\r';
            if (crlf && SplitHeaderLine(buffer.data() + begin, buffer.data() + lineFeed - 1, name, value))
            {
                if (strcasecmp(name.c_str(), "Origin") == 0)
                    connection.foreignOrigin = connection.foreignOrigin || !IsLoopbackOrigin(value);
                else if (!hasTransferEncoding && !value.empty() && strcasecmp(name.c_str(), "Transfer-Encoding") == 0)
                {
                    hasTransferEncoding = true;
                    transferEncoding = value;
                }
                else if (!hasContentLength && !value.empty() && strcasecmp(name.c_str(), "Content-Length") == 0)
                {
                    hasContentLength = true;
                    contentLength = value;
                }
            }
            begin = next;
        }
        connection.chunked = strcasecmp(transferEncoding.c_str(), "chunked") == 0;
        connection.chunkPosition = connection.headerEnd;
        if (!connection.chunked)
        {
            const unsigned long long length = hasContentLength ? std::strtoull(contentLength.c_str(), nullptr, 10) : 0;
            if (length > m_Limits.maxBodyBytes)
                return handOver(); // refused at once with 413
            connection.bodyEnd = connection.headerEnd + static_cast<size_t>(length);
        }
    }

    if (!connection.chunked)
    {
        if (buffer.size() >= connection.bodyEnd)
            connection.requestEnd = connection.bodyEnd;
        return;
    }

    // Chunks as the library reads them: a hexadecimal size line, that many bytes and a CR LF; after
    // the chunk of size 0, one CR LF. Anything else, or a body over the cap, goes to the library as
    // it is, which refuses it.
    for (;;)
    {
        const size_t begin = connection.chunkPosition;
        const size_t lineFeed = buffer.find('\n', begin);
        if (lineFeed == std::string::npos)
        {
            if (buffer.size() - begin > kMaxChunkLineBytes)
                handOver();
            return;
        }
        const std::string line = buffer.substr(begin, lineFeed + 1 - begin);
        if (connection.chunkTerminator)
        {
            if (line != "\r\n")
                return handOver();
            connection.requestEnd = lineFeed + 1;
            return;
        }
        char* end = nullptr;
        const unsigned long size = std::strtoul(line.c_str(), &end, 16);
        if (end == line.c_str() || size == ULONG_MAX)
            return handOver();
        if (size == 0)
        {
            connection.chunkTerminator = true;
            connection.chunkPosition = lineFeed + 1;
            continue;
        }
        if (size > m_Limits.maxBodyBytes - connection.decodedBytes)
            return handOver();
        const size_t dataEnd = lineFeed + 1 + size;
        if (buffer.size() < dataEnd + 2)
            return;
        if (buffer.compare(dataEnd, 2, "\r\n") != 0)
            return handOver();
        connection.decodedBytes += size;
        connection.chunkPosition = dataEnd + 2;
    }
}

// Headers over the cap are answered at once and the connection closes; the reader drops what the
// client still sends meanwhile.
void McpHttpServer::RefuseHeaders(Connection& connection)
{
    static const char kAnswer[] =
        "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] const ssize_t n = ::send(connection.sock, kAnswer, sizeof(kAnswer) - 1, MSG_NOSIGNAL);
    StartDraining(connection);
}

// Closing a socket with unread bytes sends a reset, which can reach the client before it has read
// the answer (a 413 while it is still sending its body). So the answer is finished with a FIN and
// what the client still sends is read and dropped, for a bounded time and amount.
void McpHttpServer::StartDraining(Connection& connection)
{
    ::shutdown(connection.sock, SHUT_WR);
    connection.draining = true;
    connection.buffer.clear();
    connection.buffer.shrink_to_fit();
    connection.drainUntil = Clock::now() + m_Limits.readTimeout;
}

void McpHttpServer::Dispatch(ConnectionPtr connection)
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    m_Ready.push_back(std::move(connection));
    if (m_IdleWorkers < m_Ready.size() && m_Workers.size() < std::max<size_t>(m_Limits.maxWorkers, 1))
        m_Workers.emplace_back(&McpHttpServer::WorkerMain, this);
    m_QueueChanged.notify_one();
}

void McpHttpServer::WorkerMain()
{
    for (;;)
    {
        ConnectionPtr connection;
        {
            std::unique_lock<std::mutex> lock(m_QueueMutex);
            ++m_IdleWorkers;
            m_QueueChanged.wait(lock, [&] { return !m_Ready.empty() || m_WorkersEnd; });
            --m_IdleWorkers;
            if (m_Ready.empty())
                return;
            connection = std::move(m_Ready.front());
            m_Ready.pop_front();
        }
        Answer(std::move(connection));
    }
}

void McpHttpServer::Answer(ConnectionPtr connection)
{
    for (;;)
    {
        ConnectionState state;
        state.foreignOrigin = connection->foreignOrigin;
        t_Connection = &state;
        const bool early = connection->handOverEarly;
        BufferedStream stream(connection->buffer, early ? connection->buffer.size() : connection->requestEnd,
                              connection->sock, early, connection->firstByte + m_Limits.requestTimeout,
                              m_Limits.readTimeout);
        const bool last = early || ++connection->served >= keep_alive_max_count_ || m_Stopping.load();
        bool closedByClient = false;
        const bool ok = process_request(stream, last, closedByClient, nullptr);
        t_Connection = nullptr;

        if (!ok || closedByClient || last || state.closeAfterAnswer || stream.Overran())
        {
            if (!ok)
                return; // the socket failed: nothing more to say on it
            StartDraining(*connection);
            break;
        }
        connection->buffer.erase(0, stream.Consumed());
        connection->Restart();
        if (!NextRequestArrives(*connection))
            break;
    }
    ReturnToReader(std::move(connection));
}

bool McpHttpServer::NextRequestArrives(Connection& connection)
{
    const Clock::time_point until = Clock::now() + kLinger;
    for (;;)
    {
        Examine(connection); // a request sent ahead may be here already
        if (connection.draining || connection.peerClosed)
            return false;
        if (connection.requestEnd != 0)
            return true;
        const int wait = SocketStream::MillisecondsUntil(until);
        pollfd descriptor{connection.sock, POLLIN, 0};
        if (wait <= 0 || m_Stopping.load() || ::poll(&descriptor, 1, wait) <= 0)
            return false;
        ReadConnection(connection);
    }
}

void McpHttpServer::ReturnToReader(ConnectionPtr connection)
{
    if (m_Stopping.load())
        return; // closed
    {
        std::lock_guard<std::mutex> lock(m_ReturnedMutex);
        m_Returned.push_back(std::move(connection));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_WakeEvent.Get(), &one, sizeof(one));
}

void McpHttpServer::StopWorkers()
{
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_WorkersEnd = true;
        m_QueueChanged.notify_all();
    }
    // Requests already read are answered; no new worker starts once the reader has ended.
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            if (m_Workers.empty())
                break;
            workers.swap(m_Workers);
        }
        for (std::thread& worker : workers)
            worker.join();
        workers.clear();
    }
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

    if (t_Connection && t_Connection->foreignOrigin)
    {
        response.status = 403;
        return;
    }

    McpHttpAnswer answer = m_OnPost(body);
    response.status = answer.status;
    if (!answer.body.empty())
        response.set_content(std::move(answer.body), "application/json");
}

void McpHttpServer::HandleGet(const httplib::Request&, httplib::Response& response) const
{
    response.status = t_Connection && t_Connection->foreignOrigin ? 403 : 405;
}
