/*
 * Builds HTTP/1.1 requests as text, sends them over an IPv4 loopback socket and parses the
 * replies. Received bytes gather in one buffer per connection: Fill appends to it, and ReadReply
 * takes one complete reply off its front, leaving the rest for the next call. A failed connect
 * leaves no valid socket, so callers check Connected before they send. PostOnce and RequestOnce do
 * the whole exchange on a connection of their own.
 */
#include "support/LoopbackHttp.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace
{
sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A null body leaves out Content-Type and Content-Length altogether, while an empty one still
// announces a length of 0.
std::string Request(const std::string& method, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& headers, const std::string* body)
{
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    if (body)
        text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body->size()) + "\r\n";
    text += "\r\n";
    if (body)
        text += *body;
    return text;
}
} // namespace

int FreeLoopbackPort()
{
    // Binding to port 0 makes the kernel choose, and getsockname then reveals the choice. A result
    // of 0 means that one of the steps failed.
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = LoopbackAddress(0);
    if (!socket.Valid() || ::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return 0;
    socklen_t length = sizeof(address);
    if (::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

LoopbackConnection::LoopbackConnection(int port) : m_Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const sockaddr_in address = LoopbackAddress(port);
    if (m_Socket.Valid() &&
        ::connect(m_Socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        m_Socket.Reset(-1);
}

bool LoopbackConnection::Send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // send may take only part of the bytes, so the loop resumes at the offset reached.
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would by
        // default end the test process.
        const ssize_t n = ::send(m_Socket.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads what arrives before the deadline into the buffer; false once nothing more will come.
bool LoopbackConnection::Fill(std::chrono::steady_clock::time_point deadline)
{
    if (m_Closed)
        return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // poll takes a negative timeout as waiting forever, so a deadline already passed has to end
    // here.
    if (left.count() <= 0)
        return false;
    pollfd descriptor{m_Socket.Get(), POLLIN, 0};
    const int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
    // An interrupted call counts as progress: the caller loops, and the next Fill works out the
    // time left afresh.
    if (ready < 0 && errno == EINTR)
        return true;
    if (ready <= 0)
        return false;
    char chunk[16384];
    const ssize_t n = ::recv(m_Socket.Get(), chunk, sizeof(chunk), 0);
    if (n < 0 && errno == EINTR)
        return true;
    // Zero is an orderly close, a negative result an error such as a reset. Both set the flag for
    // good, whereas a timeout leaves it false, which is how WaitForClose tells the two apart.
    if (n <= 0)
    {
        m_Closed = true;
        return false;
    }
    m_Buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

HttpReply LoopbackConnection::ReadReply(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    HttpReply reply;
    size_t headerEnd;
    // Bytes left over from an earlier read may already hold a whole header block, so the buffer is
    // searched before the socket is read.
    while ((headerEnd = m_Buffer.find("\r\n\r\n")) == std::string::npos)
    {
        if (!Fill(deadline))
            return reply;
    }
    const std::string head = m_Buffer.substr(0, headerEnd);
    size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    const size_t space = statusLine.find(' ');
    if (space == std::string::npos)
        return reply;
    std::map<std::string, std::string> headers;
    while (lineEnd != std::string::npos && lineEnd < head.size())
    {
        // Steps over the CRLF. The head was cut before the blank line, so its last header has no
        // CRLF behind it; lineEnd then becomes npos and the loop ends.
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
        {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // A header that is repeated keeps its last value only.
            headers[Lower(line.substr(0, colon))] = value;
        }
    }
    const size_t length = headers.count("content-length") ? std::stoul(headers["content-length"]) : 0;
    // The 4 is the blank line's CRLF pair: with the head ending at 100 and a length of 20, the
    // reply is complete at 124 bytes. Until then nothing leaves the buffer, so after a timeout a
    // later call can parse the same reply again.
    while (m_Buffer.size() < headerEnd + 4 + length)
    {
        if (!Fill(deadline))
            return reply;
    }
    reply.status = std::stoi(statusLine.substr(space + 1, 3));
    reply.headers = std::move(headers);
    reply.body = m_Buffer.substr(headerEnd + 4, length);
    m_Buffer.erase(0, headerEnd + 4 + length);
    return reply;
}

bool LoopbackConnection::WaitForClose(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Bytes that arrive during the wait stay in the buffer, so ReadReply can still return a reply
    // sent before the close.
    while (Fill(deadline))
    {
    }
    return m_Closed;
}

HttpReply PostOnce(int port, const std::string& path, const std::string& body,
                   const std::vector<std::pair<std::string, std::string>>& headers)
{
    LoopbackConnection connection(port);
    if (!connection.Connected() || !connection.Send(Request("POST", path, headers, &body)))
        return {};
    return connection.ReadReply();
}

HttpReply RequestOnce(int port, const std::string& method, const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& headers)
{
    LoopbackConnection connection(port);
    if (!connection.Connected() || !connection.Send(Request(method, path, headers, nullptr)))
        return {};
    return connection.ReadReply();
}
