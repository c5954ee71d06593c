// httpRequest: one plain-HTTP request, its response as a table.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <poll.h>

#include <httplib.h>

#include "core/RegularFile.h"
#include "core/SocketStream.h"
#include "core/TextCase.h"
#include "scripting/LuauScriptExecutor.h"
#include "scripting/ScriptBindings.h"

namespace
{
// A response body is kept up to this size; a longer one fails the request while it arrives.
constexpr size_t kMaxResponseBodyBytes = 10 * 1024 * 1024;
// The status line and header lines of a response, together; more fails the request at once.
constexpr size_t kMaxResponseHeaderBytes = 64 * 1024;

using Clock = std::chrono::steady_clock;

// The socket of one request, read and written until the request's deadline, whatever the pace
// of the server; the response's header section is counted as it arrives.
class DeadlineStream : public SocketStream
{
public:
    DeadlineStream(socket_t sock, Clock::time_point deadline) : SocketStream(sock), m_Deadline(deadline) {}

    bool TimedOut() const { return m_TimedOut; }
    bool HeadersTooLarge() const { return m_HeadersTooLarge; }

    using httplib::Stream::write;
    bool is_readable() const override { return WaitFor(m_Socket, POLLIN, m_Deadline, &m_TimedOut); }
    bool is_writable() const override { return WaitFor(m_Socket, POLLOUT, m_Deadline, &m_TimedOut); }
    ssize_t read(char* data, size_t size) override
    {
        if (m_Position == m_Filled)
        {
            const ssize_t n = ReceiveBefore(m_Buffer, sizeof(m_Buffer), m_Deadline, &m_TimedOut);
            if (n <= 0)
                return n;
            m_Position = 0;
            m_Filled = static_cast<size_t>(n);
        }
        size_t n = std::min(size, m_Filled - m_Position);
        if (!m_HeadersDone)
        {
            // Up to the blank line that ends the headers, one byte at a time (the library reads
            // its lines that way).
            n = 1;
            m_Last = (m_Last << 8) | static_cast<unsigned char>(m_Buffer[m_Position]);
            m_HeadersDone = (m_Last & 0xFFFFFFFFu) == 0x0D0A0D0Au;
            if (++m_HeaderBytes > kMaxResponseHeaderBytes)
            {
                m_HeadersTooLarge = true;
                return -1;
            }
        }
        std::memcpy(data, m_Buffer + m_Position, n);
        m_Position += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* data, size_t size) override { return SendBefore(data, size, m_Deadline, &m_TimedOut); }

private:
    Clock::time_point m_Deadline;
    char m_Buffer[4096];
    size_t m_Position = 0;
    size_t m_Filled = 0;
    bool m_HeadersDone = false;
    uint32_t m_Last = 0;
    size_t m_HeaderBytes = 0;
    mutable bool m_TimedOut = false;
    bool m_HeadersTooLarge = false;
};

// The library's client with its socket wrapped in a DeadlineStream.
class DeadlineClient : public httplib::ClientImpl
{
public:
    DeadlineClient(const std::string& host, int port, Clock::time_point deadline)
        : httplib::ClientImpl(host, port), m_Deadline(deadline)
    {
    }

    bool TimedOut() const { return m_TimedOut; }
    bool HeadersTooLarge() const { return m_HeadersTooLarge; }

protected:
    bool process_socket(const Socket& socket, std::function<bool(httplib::Stream&)> callback) override
    {
        DeadlineStream stream(socket.sock, m_Deadline);
        const bool ok = callback(stream);
        m_TimedOut = m_TimedOut || stream.TimedOut();
        m_HeadersTooLarge = m_HeadersTooLarge || stream.HeadersTooLarge();
        return ok;
    }

private:
    Clock::time_point m_Deadline;
    bool m_TimedOut = false;
    bool m_HeadersTooLarge = false;
};

struct RequestOptions
{
    httplib::Headers headers;
    std::string body;
    int timeoutSeconds = 30;
};

struct UrlParts
{
    std::string scheme;
    std::string host;
    int port = 80;
    std::string path;
};

RequestOptions ReadOptions(lua_State* L, int arg)
{
    RequestOptions options;
    if (lua_isnoneornil(L, arg))
        return options;
    if (!lua_istable(L, arg))
        luaL_error(L, "Options must be a table");

    lua_getfield(L, arg, "headers");
    if (lua_istable(L, -1))
    {
        ForEachTextEntry(L, -1, [&options](std::string name, std::string value) {
            options.headers.emplace(std::move(name), std::move(value));
        });
    }
    lua_pop(L, 1);

    lua_getfield(L, arg, "body");
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
    {
        size_t length = 0;
        const char* body = luau_tolstring(L, -1, &length);
        options.body.assign(body, length);
    }
    lua_pop(L, 1);

    lua_getfield(L, arg, "timeout");
    if (lua_isnumber(L, -1))
    {
        const double seconds = std::trunc(lua_tonumber(L, -1));
        options.timeoutSeconds = seconds > 0 ? static_cast<int>(std::min(seconds, double(INT_MAX))) : 0;
    }
    lua_pop(L, 1);
    return options;
}

UrlParts SplitUrl(lua_State* L, const std::string& url)
{
    UrlParts parts;
    std::string rest = url;
    const size_t schemeEnd = url.find("://");
    if (schemeEnd != std::string::npos)
    {
        parts.scheme = url.substr(0, schemeEnd);
        rest = url.substr(schemeEnd + 3);
    }
    else
    {
        parts.scheme = "http";
    }
    const size_t slash = rest.find('/');
    const std::string hostPart = slash == std::string::npos ? rest : rest.substr(0, slash);
    parts.path = slash == std::string::npos ? "/" : rest.substr(slash);
    const size_t colon = hostPart.find(':');
    if (colon == std::string::npos)
    {
        parts.host = hostPart;
        parts.port = parts.scheme == "https" ? 443 : 80;
        return parts;
    }
    parts.host = hostPart.substr(0, colon);
    const std::string port = hostPart.substr(colon + 1);
    bool readable = true;
    try
    {
        parts.port = std::stoi(port);
    }
    catch (const std::exception&)
    {
        readable = false;
    }
    if (!readable)
        luaL_error(L, "Invalid port in URL: %s", port.c_str());
    return parts;
}

void SetResultField(lua_State* L, const char* name, const std::string& text)
{
    PushString(L, text);
    lua_setfield(L, -2, name);
}

void SetFailure(lua_State* L, const std::string& error)
{
    SetResultField(L, "error", error);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "success");
}

void SetResponse(lua_State* L, int status, const std::string& body, const httplib::Headers& headers)
{
    lua_pushnumber(L, status);
    lua_setfield(L, -2, "status");
    SetResultField(L, "body", body);
    lua_newtable(L);
    for (const auto& [name, value] : headers)
    {
        PushString(L, value);
        lua_setfield(L, -2, name.c_str());
    }
    lua_setfield(L, -2, "headers");
}

// While it lives, a stop request of the run ends the client's request from the stopping thread.
class StopCancelsRequest
{
public:
    StopCancelsRequest(LuauScriptExecutor& executor, httplib::ClientImpl& client) : m_Executor(executor)
    {
        m_Executor.SetCanceller([&client]() { client.stop(); });
    }
    ~StopCancelsRequest() { m_Executor.SetCanceller({}); }
    StopCancelsRequest(const StopCancelsRequest&) = delete;
    StopCancelsRequest& operator=(const StopCancelsRequest&) = delete;

private:
    LuauScriptExecutor& m_Executor;
};

// Sends the request and fills the result table on the top of the stack. False when the run was
// asked to stop meanwhile (the table is then of no use).
bool SendRequest(lua_State* L, LuauScriptExecutor& executor, const std::string& method, const UrlParts& url,
                 RequestOptions& options)
{
    if (url.scheme == "https")
    {
        SetFailure(L, "HTTPS not supported (OpenSSL not available)");
        return true;
    }
    // The time-out covers the whole request: connecting, sending, and every byte of the answer.
    DeadlineClient client(url.host, url.port, Clock::now() + std::chrono::seconds(options.timeoutSeconds));
    if (!client.is_valid())
    {
        SetFailure(L, "Failed to create HTTP client");
        return true;
    }
    client.set_connection_timeout(options.timeoutSeconds, 0);

    httplib::Request request;
    request.method = ToUpperAscii(method);
    request.path = url.path;
    request.headers = std::move(options.headers);
    const bool sendsBody =
        request.method == "POST" || request.method == "PUT" || request.method == "PATCH" || request.method == "DELETE";
    if (!sendsBody && request.method != "GET" && request.method != "OPTIONS")
    {
        SetFailure(L, "Unsupported HTTP method: " + request.method);
        return true;
    }
    if (sendsBody && !options.body.empty())
    {
        request.body = std::move(options.body);
        if (!request.has_header("Content-Type"))
            request.set_header("Content-Type", "application/json");
    }

    // The body is collected as it arrives and refused once it outgrows the cap.
    std::string body;
    bool tooLarge = false;
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        if (body.size() + length > kMaxResponseBodyBytes)
        {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    };

    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    bool answered = false;
    {
        StopCancelsRequest cancel(executor, client);
        // A stop request that came before the canceller was in place is seen here.
        if (executor.StopFlag().load())
            return false;
        answered = client.send(request, response, error);
    }
    if (executor.StopFlag().load())
        return false;
    if (tooLarge)
    {
        SetResponse(L, response.status, "", response.headers);
        SetFailure(L, "Response body exceeds the limit of " + DescribeByteCount(kMaxResponseBodyBytes));
        return true;
    }
    if (client.HeadersTooLarge())
    {
        SetResponse(L, 0, "", {});
        SetFailure(L, "Response headers exceed the limit of " + DescribeByteCount(kMaxResponseHeaderBytes));
        return true;
    }
    if (!answered)
    {
        SetResponse(L, 0, "", {});
        SetFailure(L, client.TimedOut() ? "Request timed out after " + std::to_string(options.timeoutSeconds) + " s"
                                        : httplib::to_string(error));
        return true;
    }
    SetResponse(L, response.status, body, response.headers);
    lua_pushboolean(L, response.status >= 200 && response.status <= 299);
    lua_setfield(L, -2, "success");
    return true;
}

int HttpRequest(lua_State* L)
{
    const std::string method = CheckText(L, 1);
    const std::string url = CheckText(L, 2);
    RequestOptions options = ReadOptions(L, 3);
    const UrlParts parts = SplitUrl(L, url);

    LuauScriptExecutor& executor = RequireExecutor(L, "ScriptExecutor not available");
    lua_newtable(L);
    // Whatever goes wrong from here is reported in the table, never as a script error; only a
    // stop request of the run ends the script.
    std::string failure;
    bool stopped = false;
    try
    {
        stopped = !SendRequest(L, executor, method, parts, options);
        if (!stopped)
            return 1;
    }
    catch (const std::exception& error)
    {
        failure = error.what();
    }
    if (stopped)
        LuauScriptExecutor::RaiseInterrupted(L);
    SetFailure(L, failure);
    return 1;
}
} // namespace

void InstallHttpBinding(lua_State* L) { SetGlobalFunction(L, "httpRequest", HttpRequest); }
