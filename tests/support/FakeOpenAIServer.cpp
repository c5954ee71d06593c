/*
 * Serves scripted HTTP/1.1 replies on a loopback port and records the requests it gets. One thread
 * accepts connections and starts a thread for each, which loops through reading a request, finding
 * its handler and sending the reply until either side ends the connection. m_Mutex guards the
 * routes, the fallback, the recorded requests and the thread list, so tests may change or read
 * them while the server runs. Waits for input also watch m_StopFd, which the destructor signals to
 * wake the threads before joining them.
 */
#include "support/FakeOpenAIServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace
{
// Both the size of one read and the largest piece that a Generated reply produces at a time.
constexpr size_t kReadBlock = 64 * 1024;

bool SameName(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts matter because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Used when a reply sets no reason of its own; a status not listed, such as 503, gets the word
// "Status".
std::string StandardReason(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

std::string Trim(std::string_view text)
{
    const size_t begin = text.find_first_not_of(" \t");
    // Blank text has no first character to keep, and substr would throw on npos.
    if (begin == std::string_view::npos)
        return "";
    const size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// The value of name="..." style parameters of a header such as Content-Disposition.
std::optional<std::string> HeaderParameter(std::string_view header, std::string_view parameter)
{
    const std::string key = std::string(parameter) + "=";
    for (size_t at = header.find(key); at != std::string_view::npos; at = header.find(key, at + 1))
    {
        // The match must start a parameter. In form-data; filename="a.txt"; name="file" a search
        // for name first hits the end of filename, which this check skips.
        if (at > 0 && header[at - 1] != ' ' && header[at - 1] != ';')
            continue;
        std::string_view value = header.substr(at + key.size());
        if (!value.empty() && value.front() == '"')
        {
            // A quoted value runs to the next quote, so it may contain semicolons; an unquoted one
            // stops at the first semicolon.
            value.remove_prefix(1);
            return std::string(value.substr(0, value.find('"')));
        }
        return Trim(value.substr(0, value.find(';')));
    }
    return std::nullopt;
}

// Chunk sizes are written in hexadecimal: 65536 becomes "10000".
std::string HexSize(size_t size)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%zx", size);
    return text;
}
} // namespace

// Names match without regard to case and the first match wins. An absent header and an empty one
// both give an empty string; HasHeader tells them apart.
std::string FakeOpenAIServer::Request::Header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
    {
        if (SameName(key, name))
            return value;
    }
    return "";
}

bool FakeOpenAIServer::Request::HasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& entry) { return SameName(entry.first, name); });
}

// Names keep their arrival order, their spelling and any repeats.
std::vector<std::string> FakeOpenAIServer::Request::HeaderNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : headers)
        names.push_back(entry.first);
    return names;
}

// Changes the environment of the whole process, so that clients which read these variables connect
// directly. The constructor calls it too, so a test that wants one of them set must do so after
// creating the server.
void FakeOpenAIServer::ClearProxyEnvironment()
{
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "NO_PROXY", "no_proxy"})
        ::unsetenv(name);
}

FakeOpenAIServer::FakeOpenAIServer()
{
    ClearProxyEnvironment();
    m_StopFd = ::eventfd(0, EFD_CLOEXEC);
    m_ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_StopFd < 0 || m_ListenFd < 0)
        throw std::runtime_error("FakeOpenAIServer: cannot create its sockets");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then reports the chosen port.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(m_ListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_ListenFd, 64) != 0 || ::getsockname(m_ListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string("FakeOpenAIServer: cannot listen: ") + std::strerror(errno));
    m_Port = ntohs(address.sin_port);
    // Started last, when the port is known and the socket listens, so a client may connect as soon
    // as the constructor returns.
    m_AcceptThread = std::thread([this] { AcceptLoop(); });
}

FakeOpenAIServer::~FakeOpenAIServer()
{
    m_Stopping = true;
    const uint64_t one = 1;
    // Nobody reads the counter back, so the descriptor stays readable and wakes each thread that
    // polls it, however many there are.
    [[maybe_unused]] const ssize_t written = ::write(m_StopFd, &one, sizeof(one));
    if (m_AcceptThread.joinable())
        m_AcceptThread.join();
    // The accept thread has ended, so the list can no longer grow. The threads are joined outside
    // the lock because Answer may still need it, and the descriptors are closed last because the
    // threads poll them.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        threads.swap(m_ConnectionThreads);
    }
    for (std::thread& thread : threads)
        thread.join();
    ::close(m_ListenFd);
    ::close(m_StopFd);
}

std::string FakeOpenAIServer::Root() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/v1"; }

void FakeOpenAIServer::Route(const std::string& method, const std::string& path, Reply reply)
{
    // The handler keeps its own copy of the reply and returns a new copy for each request.
    Route(method, path, [reply](const Request&) { return reply; });
}

void FakeOpenAIServer::Route(const std::string& method, const std::string& path, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Route("GET", "/models", ...) is stored under GET and /v1/models. A second call with the same
    // method and path replaces the first.
    m_Routes[{method, "/v1" + path}] = std::move(handler);
}

// Answers requests that match no route; without a fallback they get a 404 error.
void FakeOpenAIServer::Fallback(Handler handler)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Fallback = std::move(handler);
}

// Returns a copy, which stays valid while further requests arrive.
std::vector<FakeOpenAIServer::Request> FakeOpenAIServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests;
}

FakeOpenAIServer::Request FakeOpenAIServer::LastRequest() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // back() on an empty vector is undefined, so a missing request becomes an exception.
    if (m_Requests.empty())
        throw std::runtime_error("FakeOpenAIServer: no request arrived");
    return m_Requests.back();
}

size_t FakeOpenAIServer::RequestCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests.size();
}

void FakeOpenAIServer::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Requests.clear();
}

// While recording is off, requests are still answered but no longer added; those already recorded
// stay.
void FakeOpenAIServer::SetRecording(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Recording = enabled;
}

void FakeOpenAIServer::AcceptLoop()
{
    while (!m_Stopping)
    {
        pollfd fds[2] = {{m_ListenFd, POLLIN, 0}, {m_StopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before accepting, so a connection that arrives along with the stop signal is not
        // taken.
        if (fds[1].revents != 0)
            return;
        const int fd = ::accept4(m_ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Sends small writes at once instead of letting the system hold them back to join them,
        // which matters for replies sent in pieces.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        // Each connection gets its own number, which Serve copies into its requests, so a test can
        // tell whether two requests shared a connection.
        const size_t connection = ++m_Connections;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_ConnectionThreads.emplace_back([this, fd, connection] { Serve(fd, connection); });
    }
}

// Blocks until some bytes arrive and appends them. False means that the client closed, an error
// occurred or the server is stopping, and callers then give up the connection.
bool FakeOpenAIServer::ReadMore(int fd, std::string& buffer)
{
    while (!m_Stopping)
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_StopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (fds[1].revents != 0)
            return false;
        char block[kReadBlock];
        const ssize_t n = ::recv(fd, block, sizeof(block), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer.append(block, static_cast<size_t>(n));
        return true;
    }
    return false;
}

bool FakeOpenAIServer::WriteAll(int fd, std::string_view data)
{
    while (!data.empty())
    {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Takes one request off the front of buffer. Bytes read beyond it stay there for the next call, so
// the caller must pass the same buffer for the life of the connection.
bool FakeOpenAIServer::ReadRequest(int fd, std::string& buffer, Request& request)
{
    size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos)
    {
        if (!ReadMore(fd, buffer))
            return false;
    }
    const std::string head = buffer.substr(0, headerEnd);
    buffer.erase(0, headerEnd + 4);

    size_t lineEnd = head.find("\r\n");
    request.requestLine = head.substr(0, lineEnd);
    const size_t firstSpace = request.requestLine.find(' ');
    const size_t secondSpace = request.requestLine.find(' ', firstSpace + 1);
    request.method = request.requestLine.substr(0, firstSpace);
    // For "GET /v1/models?limit=2 HTTP/1.1" the spaces are at 3 and 22, so the target is the 18
    // characters from position 4.
    request.target = request.requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // A request sent through a proxy names the whole URL; its route is the path within it.
    std::string_view origin = request.target;
    if (origin.substr(0, 7) == "http://" || origin.substr(0, 8) == "https://")
    {
        const size_t pathStart = origin.find('/', origin.find("//") + 2);
        origin = pathStart == std::string_view::npos ? std::string_view("/") : origin.substr(pathStart);
    }
    // Routes ignore the query; it remains available in target.
    request.path = std::string(origin.substr(0, origin.find('?')));
    // lineEnd is npos once the last line has been taken, or from the start when there are no
    // headers. A line without a colon becomes a name with an empty value.
    while (lineEnd != std::string::npos)
    {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        request.headers.emplace_back(line.substr(0, colon),
                                     colon == std::string::npos ? "" : Trim(std::string_view(line).substr(colon + 1)));
    }

    // Such a client holds its body back until it sees this interim reply, so it must go out before
    // the body is read.
    if (SameName(request.Header("Expect"), "100-continue") && !WriteAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
        return false;
    if (SameName(request.Header("Transfer-Encoding"), "chunked"))
    {
        for (;;)
        {
            size_t sizeEnd;
            while ((sizeEnd = buffer.find("\r\n")) == std::string::npos)
            {
                if (!ReadMore(fd, buffer))
                    return false;
            }
            // strtoull stops at the first character that is not a hex digit, so an extension after
            // the size is ignored.
            const size_t size = std::strtoull(buffer.substr(0, sizeEnd).c_str(), nullptr, 16);
            // Waits for the size line, the data and both line breaks. "5\r\nhello\r\n" has sizeEnd
            // 1 and needs 1 + 2 + 5 + 2 = 10 bytes, with the data starting at 3.
            while (buffer.size() < sizeEnd + 2 + size + 2)
            {
                if (!ReadMore(fd, buffer))
                    return false;
            }
            request.body.append(buffer, sizeEnd + 2, size);
            buffer.erase(0, sizeEnd + 2 + size + 2);
            if (size == 0)
                return true;
        }
    }
    // Without a Content-Length header this is 0 and the body stays empty.
    const size_t length = std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
    while (buffer.size() < length)
    {
        if (!ReadMore(fd, buffer))
            return false;
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

FakeOpenAIServer::Reply FakeOpenAIServer::Answer(const Request& request)
{
    // The handler is copied under the lock but called after its release, so it may block, or call
    // Route or Requests, without a deadlock. The request is recorded before the handler runs.
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Recording)
            m_Requests.push_back(request);
        auto route = m_Routes.find({request.method, request.path});
        if (route != m_Routes.end())
            handler = route->second;
        else
            handler = m_Fallback;
    }
    if (!handler)
        return ApiError(404, "No route for " + request.method + " " + request.path);
    return handler(request);
}

// Owns fd and closes it on every way out of the loop. A dropped reply closes without sending
// anything; a stalled one sends nothing either but holds the connection open.
void FakeOpenAIServer::Serve(int fd, size_t connection)
{
    std::string buffer;
    while (!m_Stopping)
    {
        Request request;
        request.connection = connection;
        if (!ReadRequest(fd, buffer, request))
            break;
        Reply reply = Answer(request);
        if (reply.drop)
            break;
        if (reply.stall)
        {
            WaitForClientOrStop(fd);
            break;
        }
        if (!SendReply(fd, reply) || SameName(request.Header("Connection"), "close"))
            break;
    }
    ::close(fd);
}

// Discards whatever the client still sends, until it closes the connection or the server stops.
void FakeOpenAIServer::WaitForClientOrStop(int fd)
{
    std::string ignored;
    while (ReadMore(fd, ignored))
        ignored.clear();
}

bool FakeOpenAIServer::SendReply(int fd, Reply& reply)
{
    const std::string reason = reply.reason ? *reply.reason : StandardReason(reply.status);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // With pieces or a generator the total length is not announced, and reply.body is not sent.
    const bool chunked = !reply.pieces.empty() || reply.generate;
    head +=
        chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    head += "\r\n";
    if (!chunked)
        return WriteAll(fd, head + reply.body);
    if (!WriteAll(fd, head))
        return false;
    auto sendChunk = [&](const std::string& piece) {
        // An empty piece is skipped, because a chunk of size 0 would mark the end of the body.
        return piece.empty() || WriteAll(fd, HexSize(piece.size()) + "\r\n" + piece + "\r\n");
    };
    for (const std::string& piece : reply.pieces)
    {
        if (!sendChunk(piece))
            return false;
    }
    if (reply.generate)
    {
        std::string piece;
        // The generator returns true while more will follow. The piece it fills when it returns
        // false is the last one and is sent after the loop.
        while (!m_Stopping && reply.generate(piece))
        {
            if (!sendChunk(piece))
                return false;
            piece.clear();
        }
        if (!sendChunk(piece))
            return false;
    }
    // Leaves out the closing chunk, so the client sees an unfinished body; returning false makes
    // Serve close the connection. This applies to chunked replies only.
    if (reply.cut)
        return false;
    return WriteAll(fd, "0\r\n\r\n");
}

FakeOpenAIServer::Reply FakeOpenAIServer::Json(std::string body, int status)
{
    Reply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = std::move(body);
    return reply;
}

FakeOpenAIServer::Reply FakeOpenAIServer::ApiError(int status, const std::string& message)
{
    const nlohmann::json error = {{"error", {{"message", message}, {"type", "invalid_request_error"}}}};
    // The message may hold bytes that are not valid UTF-8, such as those of a requested path;
    // replace substitutes them where dump would otherwise throw.
    return Json(error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), status);
}

FakeOpenAIServer::Reply FakeOpenAIServer::Binary(std::string bytes, const std::string& contentType)
{
    Reply reply;
    reply.headers = {{"Content-Type", contentType}};
    reply.body = std::move(bytes);
    return reply;
}

FakeOpenAIServer::Reply FakeOpenAIServer::EventStream(const std::string& text, size_t pieceSize)
{
    Reply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    // A piece size of 0 sends the text whole. Otherwise 10 characters with size 4 go out as 4, 4
    // and 2, wherever the cuts fall within an event.
    if (pieceSize == 0)
        pieceSize = std::max<size_t>(text.size(), 1);
    for (size_t at = 0; at < text.size(); at += pieceSize)
        reply.pieces.push_back(text.substr(at, pieceSize));
    return reply;
}

FakeOpenAIServer::Reply FakeOpenAIServer::Generated(uint64_t bytes, const std::string& contentType)
{
    Reply reply;
    reply.headers = {{"Content-Type", contentType}};
    // Shared because the generator is a copyable function; its copies count down one total. For
    // 100000 bytes it gives 65536 and true, then 34464 and false.
    auto left = std::make_shared<uint64_t>(bytes);
    reply.generate = [left](std::string& piece) {
        const uint64_t size = std::min<uint64_t>(*left, kReadBlock);
        piece.assign(static_cast<size_t>(size), 'x');
        *left -= size;
        return *left > 0;
    };
    return reply;
}

FakeOpenAIServer::Handler FakeOpenAIServer::MultipartEcho()
{
    return [](const Request& request) {
        nlohmann::json parts = nlohmann::json::array();
        for (const FormPart& part : ParseMultipart(request))
        {
            nlohmann::json entry = {{"name", part.name},
                                    {"content_type", part.contentType},
                                    {"size", part.data.size()},
                                    {"data", part.data}};
            if (part.filename)
                entry["filename"] = *part.filename;
            parts.push_back(std::move(entry));
        }
        return Json(nlohmann::json{{"parts", parts}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    };
}

std::vector<FakeOpenAIServer::FormPart> FakeOpenAIServer::ParseMultipart(const Request& request)
{
    std::vector<FormPart> parts;
    const std::optional<std::string> boundary = HeaderParameter(request.Header("Content-Type"), "boundary");
    if (!boundary)
        return parts;
    const std::string delimiter = "--" + *boundary;
    const std::string& body = request.body;
    size_t at = body.find(delimiter);
    while (at != std::string::npos)
    {
        at += delimiter.size();
        if (body.compare(at, 2, "--") == 0)
            break;
        at += 2; // the line break after the delimiter
        const size_t headEnd = body.find("\r\n\r\n", at);
        const size_t next = body.find("\r\n" + delimiter, headEnd);
        if (headEnd == std::string::npos || next == std::string::npos)
            break;
        FormPart part;
        const std::string head = body.substr(at, headEnd - at);
        for (size_t lineStart = 0; lineStart < head.size();)
        {
            size_t lineEnd = head.find("\r\n", lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = head.size();
            const std::string line = head.substr(lineStart, lineEnd - lineStart);
            const size_t colon = line.find(':');
            const std::string name = line.substr(0, colon);
            const std::string value = colon == std::string::npos ? "" : Trim(std::string_view(line).substr(colon + 1));
            if (SameName(name, "Content-Disposition"))
            {
                part.name = HeaderParameter(value, "name").value_or("");
                part.filename = HeaderParameter(value, "filename");
            }
            else if (SameName(name, "Content-Type"))
            {
                part.contentType = value;
            }
            lineStart = lineEnd + 2;
        }
        part.data = body.substr(headEnd + 4, next - headEnd - 4);
        parts.push_back(std::move(part));
        at = next + 2;
    }
    return parts;
}

std::string FakeOpenAIServer::ClosedPortRoot()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(port) + "/v1";
}
