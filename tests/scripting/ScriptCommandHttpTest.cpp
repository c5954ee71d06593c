/*
 * Checks the two functions that let a script reach outside, executeCommand and httpRequest, by
 * running Lua that copies the fields of the returned table into outputs, where they can be
 * compared as strings. Well-formed HTTP is answered by a cpp-httplib server on a thread of its
 * own, and endless or trickling answers come from a bare socket server. The tests keep two kinds
 * of failure apart: bad arguments raise a script error, while a command or request that goes wrong
 * is reported in the fields of its result.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/UniqueFd.h"
#include "scripting/ScriptWorld.h"

namespace
{
using Values = ScriptWorld::Values;

// Runs a script that leaves its answer in outputs; an error comes back as "error: <text>".
Values RunFor(ScriptWorld& world, const std::string& script)
{
    Values outputs;
    // A script error gives a map with the single key "error". A failed request also fills "error"
    // but comes with "success", so a comparison of the whole map can tell the two apart.
    if (const Status status = world.RunScript(script, outputs); !status)
        return {{"error", status.Error()}};
    return outputs;
}

// `success` goes through tostring because a boolean is not collected as an output. Tests may
// append lines to this script, and `r` is still in scope for them.
const char kCommandResult[] = R"(
local r = executeCommand(inputs.command)
outputs.exitCode = r.exitCode
outputs.stdout = r.stdout
outputs.stderr = r.stderr
outputs.success = tostring(r.success)
)";
} // namespace

TEST(ScriptExecuteCommand, RunsTheCommandThroughTheShellAndReturnsItsOutcome)
{
    struct Case
    {
        std::string command;
        Values expected;
    };
    // A non-zero exit code counts as no success, but the script goes on and reads the result. An
    // unclosed quote is found before the shell is started and gives -1 with the reason in stderr.
    // In the last case `$$` is the shell's own process id, so it ends by SIGTERM, which is
    // reported as 128 + 15 = 143.
    const Case cases[] = {
        {"echo hi", {{"exitCode", "0"}, {"stdout", "hi\n"}, {"stderr", ""}, {"success", "true"}}},
        {"exit 3", {{"exitCode", "3"}, {"stdout", ""}, {"stderr", ""}, {"success", "false"}}},
        {"echo out; echo err >&2; exit 1",
         {{"exitCode", "1"}, {"stdout", "out\n"}, {"stderr", "err\n"}, {"success", "false"}}},
        {"echo 'unclosed",
         {{"exitCode", "-1"},
          {"stdout", ""},
          {"stderr", "Failed to parse command: Unclosed quote in command"},
          {"success", "false"}}},
        // Output of a process the shell left behind is collected until it closes the pipe.
        {"(sleep 0.2; echo late) & echo early",
         {{"exitCode", "0"}, {"stdout", "early\nlate\n"}, {"stderr", ""}, {"success", "true"}}},
        {"kill -TERM $$", {{"exitCode", "143"}, {"stdout", ""}, {"stderr", ""}, {"success", "false"}}},
    };
    ScriptWorld world;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        Values outputs;
        const Status status = world.RunScript(kCommandResult, outputs, {{"command", c.command}});
        ASSERT_TRUE(status) << status.Error();
        EXPECT_EQ(outputs, c.expected);
    }
}

TEST(ScriptExecuteCommand, CapsEachStreamAtTenMebibytesWithANote)
{
    ScriptWorld world;
    Values outputs;
    // The appended line overwrites outputs.stdout with its length, so the large text itself is not
    // handed back. The last 60 characters are enough to hold the note, which has 47.
    const std::string script =
        std::string(kCommandResult) + "outputs.stdout = #r.stdout; outputs.tail = r.stdout:sub(-60)";
    // 11534336 bytes are 11 MiB, one more than the limit. tr turns the zero bytes into letters.
    ASSERT_TRUE(world.RunScript(script, outputs, {{"command", "head -c 11534336 /dev/zero | tr '\\0' a"}}));
    const std::string note = "\n[Output truncated: maximum size limit reached]";
    // The note comes on top of the limit, so the length may exceed it by that much. The kept text
    // may also end a little short of the limit, by less than 8192 bytes.
    EXPECT_LE(std::stoul(outputs["stdout"]), LuauScriptExecutor::kMaxCommandOutputBytes + note.size());
    EXPECT_GT(std::stoul(outputs["stdout"]), LuauScriptExecutor::kMaxCommandOutputBytes - 8192);
    EXPECT_EQ(outputs["tail"].substr(outputs["tail"].size() - note.size()), note);
    // tr gives the pipeline its exit code, and 0 means it could write everything: had the reader
    // closed the pipe at the limit, SIGPIPE would have ended it.
    EXPECT_EQ(outputs["exitCode"], "0");
}

TEST(ScriptExecuteCommand, AnEmptyCommandIsAScriptError)
{
    ScriptWorld world;
    // An empty string passes the type check and is refused for its content; a missing argument
    // already fails the type check.
    EXPECT_NE(world.ScriptError("executeCommand('')").find("Command cannot be empty"), std::string::npos);
    EXPECT_NE(world.ScriptError("executeCommand()").find("invalid argument #1 to 'executeCommand'"), std::string::npos);
}

namespace
{
// A cpp-httplib server on 127.0.0.1 at a port of its own, answering on its own thread. It keeps
// the last request it saw.
class LocalServer
{
public:
    LocalServer()
    {
        m_Server.Get("/ok", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("X-Answer", "42");
            response.set_content("hello", "text/plain");
        });
        m_Server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("no such thing", "text/plain");
        });
        m_Server.Get("/huge", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(11 * 1024 * 1024, 'x'), "text/plain");
        });
        // Runs on the server's side while the test's thread may read, so what it keeps goes
        // through Remember and its lock. Sending back method and body shows what really arrived.
        const auto echo = [this](const httplib::Request& request, httplib::Response& response) {
            Remember(request);
            response.set_content(request.method + " " + request.body, "text/plain");
        };
        m_Server.Post("/echo", echo);
        m_Server.Put("/echo", echo);
        m_Server.Patch("/echo", echo);
        m_Server.Delete("/echo", echo);
        m_Server.Options("/echo", echo);
        // Bound before the thread starts, so the port is known as soon as the constructor returns.
        m_Port = m_Server.bind_to_any_port("127.0.0.1");
        m_Thread = std::thread([this] { m_Server.listen_after_bind(); });
        // stop() only ends a server that is already listening.
        while (!m_Server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalServer()
    {
        // Must come before the join, because listen_after_bind returns only once the server is
        // stopped.
        m_Server.stop();
        m_Thread.join();
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }
    int Port() const { return m_Port; }
    std::string LastContentType()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_ContentType;
    }
    std::string LastHeader()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Header;
    }

private:
    void Remember(const httplib::Request& request)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The placeholder keeps a header that was not sent apart from one sent empty.
        m_ContentType = request.has_header("Content-Type") ? request.get_header_value("Content-Type") : "(none)";
        // Gives an empty string when the header is missing, so each echo request replaces the
        // value of the one before.
        m_Header = request.get_header_value("X-Test");
    }

    httplib::Server m_Server;
    int m_Port = 0;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::string m_ContentType;
    std::string m_Header;
};

// The request's table as outputs: status, body, success, error and the X-Answer header.
std::string RequestScript(const std::string& arguments)
{
    // A field that is nil leaves no output, so the expected maps also say which fields are absent.
    // The `and` guards results without a headers table, where indexing would be a script error.
    return "local r = httpRequest(" + arguments +
           ")\n"
           "outputs.status = r.status; outputs.body = r.body; outputs.success = tostring(r.success)\n"
           "outputs.error = r.error; outputs.answer = r.headers and r.headers['X-Answer']";
}
} // namespace

TEST(ScriptHttpRequest, SendsPlainHttpRequestsAndReturnsTheResponse)
{
    LocalServer server;
    ScriptWorld world;
    struct Case
    {
        std::string arguments;
        Values expected;
        std::string contentType; // what the server saw; empty: not checked
    };
    const std::string https = "HTTPS://127.0.0.1:" + std::to_string(server.Port()) + "/ok";
    // Methods are accepted in any case and sent in capitals. A body without a Content-Type goes
    // out as application/json, a header given by the script wins, and without a body none is sent.
    // Numbers serve as body and header values. A 404 is no success but has no error text either.
    // Requests refused before sending have no status or body, while the oversized answer keeps its
    // status 200 and loses its body.
    const Case cases[] = {
        {"'get', '" + server.Url("/ok") + "'",
         {{"status", "200"}, {"body", "hello"}, {"success", "true"}, {"answer", "42"}},
         ""},
        {"'GET', '" + server.Url("/missing") + "'",
         {{"status", "404"}, {"body", "no such thing"}, {"success", "false"}},
         ""},
        {"'post', '" + server.Url("/echo") + "', {body = '{}', headers = {['X-Test'] = 7}}",
         {{"status", "200"}, {"body", "POST {}"}, {"success", "true"}},
         "application/json"},
        {"'POST', '" + server.Url("/echo") + "'",
         {{"status", "200"}, {"body", "POST "}, {"success", "true"}},
         "(none)"},
        {"'put', '" + server.Url("/echo") + "', {body = 5, headers = {['Content-Type'] = 'text/plain'}}",
         {{"status", "200"}, {"body", "PUT 5"}, {"success", "true"}},
         "text/plain"},
        {"'patch', '" + server.Url("/echo") + "', {body = 'p'}",
         {{"status", "200"}, {"body", "PATCH p"}, {"success", "true"}},
         ""},
        {"'delete', '" + server.Url("/echo") + "'", {{"status", "200"}, {"body", "DELETE "}, {"success", "true"}}, ""},
        {"'options', '" + server.Url("/echo") + "'",
         {{"status", "200"}, {"body", "OPTIONS "}, {"success", "true"}},
         ""},
        // Only the exact lower-case scheme "https" is refused; anything else is sent as plain HTTP.
        {"'GET', '" + https + "'", {{"status", "200"}, {"body", "hello"}, {"success", "true"}, {"answer", "42"}}, ""},
        {"'GET', 'https://127.0.0.1/ok'",
         {{"success", "false"}, {"error", "HTTPS not supported (OpenSSL not available)"}},
         ""},
        {"'trace', '" + server.Url("/ok") + "'",
         {{"success", "false"}, {"error", "Unsupported HTTP method: TRACE"}},
         ""},
        {"'GET', '" + server.Url("/huge") + "'",
         {{"status", "200"},
          {"body", ""},
          {"success", "false"},
          {"error", "Response body exceeds the limit of 10 MiB"}},
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(RunFor(world, RequestScript(c.arguments)), c.expected);
        if (!c.contentType.empty())
        {
            EXPECT_EQ(server.LastContentType(), c.contentType);
        }
    }
    // The last request to reach the echo handler was the OPTIONS one, which sets no header. The
    // X-Test of the earlier POST must not have stuck to it.
    EXPECT_EQ(server.LastHeader(), "");
    EXPECT_EQ(
        RunFor(world, RequestScript("'post', '" + server.Url("/echo") + "', {headers = {['X-Test'] = 7}}"))["body"],
        "POST ");
    EXPECT_EQ(server.LastHeader(), "7");
}

TEST(ScriptHttpRequest, ReportsARefusedConnectionInTheResult)
{
    // The server lives just long enough to be given a port. After the inner block nothing listens
    // there, and a connection is refused.
    int port = 0;
    {
        LocalServer closed;
        port = closed.Port();
    }
    ScriptWorld world;
    const Values result = RunFor(world, RequestScript("'GET', 'http://127.0.0.1:" + std::to_string(port) + "/x'"));
    // Unlike a request refused for its scheme or method, one that was tried and failed does have a
    // status, which is 0.
    EXPECT_EQ(result.at("status"), "0");
    EXPECT_EQ(result.at("body"), "");
    EXPECT_EQ(result.at("success"), "false");
    // The wording is left open; it only has to say something.
    EXPECT_FALSE(result.at("error").empty());
}

TEST(ScriptHttpRequest, BadArgumentsAreScriptErrors)
{
    ScriptWorld world;
    EXPECT_NE(world.ScriptError("httpRequest('GET', 'http://localhost:abc/')").find("Invalid port in URL: abc"),
              std::string::npos);
    EXPECT_NE(world.ScriptError("httpRequest('GET', 'http://localhost/', 5)").find("Options must be a table"),
              std::string::npos);
    EXPECT_NE(world.ScriptError("httpRequest('GET')").find("invalid argument #2 to 'httpRequest'"), std::string::npos);
}

namespace
{
// A server on 127.0.0.1 that accepts one connection, reads the request's headers and then answers
// as the test says, until the client goes away. It counts the bytes it could send.
class RawServer
{
public:
    using Answer = std::function<void(int socket, std::atomic<size_t>& sent)>;

    explicit RawServer(Answer answer) : m_Listening(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // Throws while no thread is running yet. A thread still joinable when its member is
        // destroyed would end the program.
        if (::bind(m_Listening.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_Listening.Get(), 1) != 0 ||
            ::getsockname(m_Listening.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this, answer = std::move(answer)] {
            // Blocks until a client connects, and the destructor joins this thread, so a test that
            // creates the server has to send it a request.
            UniqueFd client(::accept4(m_Listening.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client.Valid())
                return;
            // Ten seconds for a single send or receive, so a client that stays connected but does
            // nothing cannot hold the thread, and with it the destructor, for good.
            const timeval limit{10, 0};
            ::setsockopt(client.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
            ::setsockopt(client.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            std::string request;
            char byte;
            // Reads byte by byte up to the blank line that ends the headers. A closed connection,
            // an error or the time-out gives something other than 1 and ends the loop too.
            while (request.find("\r\n\r\n") == std::string::npos && ::recv(client.Get(), &byte, 1, 0) == 1)
                request += byte;
            answer(client.Get(), m_Sent);
        });
    }
    ~RawServer() { m_Thread.join(); }

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/"; }
    size_t Sent() const { return m_Sent.load(); }

private:
    UniqueFd m_Listening;
    int m_Port = 0;
    // Atomic, because the test reads the count while the server's thread may still be adding to
    // it.
    std::atomic<size_t> m_Sent{0};
    std::thread m_Thread;
};

bool SendAll(int socket, const std::string& bytes, std::atomic<size_t>& sent)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the whole test program. A partial write is counted for what it sent but returns false, which
    // ends the caller's loop.
    const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0)
        sent += static_cast<size_t>(n);
    return n == static_cast<ssize_t>(bytes.size());
}
} // namespace

// Header lines without end are refused once they pass the cap, not gathered.
TEST(ScriptHttpRequest, ResponseHeadersAreCapped)
{
    RawServer server([](int socket, std::atomic<size_t>& sent) {
        // A line has 10 + 1000 + 2 = 1012 bytes, so the 65th one passes the limit of 64 KiB.
        const std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
        if (!SendAll(socket, "HTTP/1.1 200 OK\r\n", sent))
            return;
        // Stops at 64 MiB at the latest, so a client that read everything would make the test fail
        // rather than hang.
        while (sent.load() < (size_t(64) << 20) && SendAll(socket, line, sent))
        {
        }
    });
    ScriptWorld world;
    const Values result = RunFor(world, RequestScript("'GET', '" + server.Url() + "'"));
    EXPECT_EQ(result.at("success"), "false");
    EXPECT_EQ(result.at("error"), "Response headers exceed the limit of 64 KiB");
    // The 200 had already been sent, but without complete headers the response does not count as
    // received.
    EXPECT_EQ(result.at("status"), "0");
    // The count covers what the kernel took, including bytes in the socket buffers that the client
    // never read, hence a bound far above 64 KiB.
    EXPECT_LT(server.Sent(), size_t(16) << 20) << "the client went on reading past the cap";
}

// A server that sends a byte now and then cannot hold a request past its time-out.
TEST(ScriptHttpRequest, TheTimeOutCoversTheWholeRequest)
{
    // Declared before the server, so it is destroyed after it; the server's thread reads it until
    // the destructor has joined.
    std::atomic<bool> done{false};
    RawServer server([&](int socket, std::atomic<size_t>& sent) {
        if (!SendAll(socket, "HTTP/1.1 200 OK\r\n", sent))
            return;
        // 1200 bytes at 100 ms each make about 120 seconds. The pauses are far shorter than the
        // time-out of 1 s, so a limit on each single read would never fire. The X's also never
        // complete a header line.
        for (int i = 0; i < 1200 && !done.load() && SendAll(socket, "X", sent); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    ScriptWorld world;
    const auto started = std::chrono::steady_clock::now();
    const Values result = RunFor(world, RequestScript("'GET', '" + server.Url() + "', {timeout = 1}"));
    const auto took = std::chrono::steady_clock::now() - started;
    // Set before the checks, so the server's loop ends at its next turn and its destructor does
    // not wait out the two minutes.
    done = true;
    EXPECT_EQ(result.at("success"), "false");
    EXPECT_EQ(result.at("error"), "Request timed out after 1 s");
    // Well short of the two minutes the server would go on; the margin is for a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(60));
}
