/*
 * Drives mcp::server mostly over real loopback sockets and checks what a client sees: status
 * codes, exact JSON bodies, refusals and closed connections. Tests that need a listening server
 * call Start, which registers the tools, binds a port the system picks and stores it in m_Port;
 * Post and the raw LoopbackConnection objects then talk to that port. The tool listing test skips
 * the network and calls the server's handlers directly. Raw connections serve where a request must
 * be oversized, unfinished or slow. The fixture's log capture lets a test confirm failures that
 * start and stop report only in the log.
 */
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include "core/PortProbe.h"
#include "core/UniqueFd.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttp.h"
#include "triggers/McpProtocolServer.h"

using nlohmann::json;

namespace
{
// A protocol server on a free port with a few tools whose calls the test can see.
class McpEndpointTest : public ::testing::Test
{
protected:
    // Tests call this themselves because some need their own time-outs. A failed ASSERT here
    // leaves only this function, not the calling test, which would then go on with m_Port still 0.
    void Start(mcp::server_config config = {})
    {
        // Port 0 asks the system for a free port, so the caller's port is overwritten and test
        // runs side by side do not collide.
        config.port = 0;
        m_Server = std::make_unique<mcp::server>(config);
        // The handler runs on a server thread while the test reads the counter, hence the atomic.
        m_Server->register_tool(mcp::tool_builder("probe").build(), [this](const json&, const std::string&) {
            ++m_ProbeCalls;
            // json::array fixes the outer level as an array, and the inner list of string-keyed
            // pairs becomes an object, giving [{"text":"probed","type":"text"}].
            return json::array({{{"type", "text"}, {"text", "probed"}}});
        });
        // Sends its arguments back as text, so a case can see exactly what a tool receives; a call
        // without arguments arrives as {}.
        m_Server->register_tool(mcp::tool_builder("echo").build(), [](const json& arguments, const std::string&) {
            return json::array({{{"type", "text"}, {"text", arguments.dump()}}});
        });
        m_Server->register_tool(mcp::tool_builder("fails").build(),
                                [](const json&, const std::string&) -> json { throw std::runtime_error("it broke"); });
        // A lone 0xE9 byte is a Latin-1 letter but not valid UTF-8. The JSON library's dump throws
        // on such text by default, so this tool checks that a reply is still produced.
        m_Server->register_tool(mcp::tool_builder("latin1").build(), [](const json&, const std::string&) {
            return json::array({{{"type", "text"}, {"text", "caf\xe9"}}});
        });
        // start(false) returns without blocking, and it returns true even when the port could not
        // be bound, so is_running has to be checked as well.
        ASSERT_TRUE(m_Server->start(false));
        ASSERT_TRUE(m_Server->is_running());
        // The real port is known only once the server is listening, so this must follow start.
        m_Port = m_Server->port();
    }

    HttpReply Post(const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers = {})
    {
        return PostOnce(m_Port, "/mcp", body, headers);
    }

    // Declared before m_Server, so it is destroyed after it and is still there for anything the
    // server logs while being torn down.
    LogCapture m_Log;
    std::unique_ptr<mcp::server> m_Server;
    int m_Port = 0;
    std::atomic<int> m_ProbeCalls{0};
};

// The JSON library keeps object keys sorted, which is why "error" comes before "id" and "jsonrpc"
// in each expected text. The id is null because none could be read from the body.
const char* kParseError = R"({"error":{"code":-32700,"message":"Invalid JSON"},"id":null,"jsonrpc":"2.0"})";
const char* kVersionError =
    R"({"error":{"code":-32600,"message":"Invalid or missing jsonrpc version"},"id":null,"jsonrpc":"2.0"})";

// Answers are compared as whole strings, so a change in key order or spacing fails here as surely
// as a change in meaning.
TEST_F(McpEndpointTest, RawBodiesGetTheirExactStatusAndAnswer)
{
    Start();
    struct Case
    {
        std::string body;
        int status;
        std::string answer; // empty: no body
    };
    // Status 400 means the body was not JSON or not a usable message, 202 that it was taken
    // without an answer, and 200 that a JSON-RPC answer follows, even an error. An id decides some
    // close calls: with neither id nor method the body gets 400, yet {"id":5} alone or with the
    // number 7 as method counts as a client's answer and gets 202. The 600 nested arrays are
    // well-formed, so only the depth bound refuses them.
    const Case cases[] = {
        {"", 400, kParseError},
        {"{\"jsonrpc\":\"2.0\",", 400, kParseError},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"} // note", 400, kParseError},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xffng\"}", 400, kParseError},
        {std::string(600, '[') + std::string(600, ']'), 400, kParseError}, // nesting past the bound
        {"[]", 400, kVersionError},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", 400, kVersionError}, // no batches
        {R"({"jsonrpc":2,"id":7,"method":"ping"})", 400,
         R"({"error":{"code":-32600,"message":"Invalid or missing jsonrpc version"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"id":1,"method":"ping"})", 400,
         R"({"error":{"code":-32600,"message":"Invalid or missing jsonrpc version"},"id":1,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0"})", 400,
         R"({"error":{"code":-32600,"message":"Missing or invalid method"},"id":null,"jsonrpc":"2.0"})"},
        // Notifications and the client's own answers are taken without a body.
        {R"({"jsonrpc":"2.0","method":"ping"})", 202, ""},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", 202, ""},
        {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"probe"}})", 202, ""},
        {R"({"jsonrpc":"2.0","id":5})", 202, ""},
        {R"({"jsonrpc":"2.0","id":5,"method":7})", 202, ""},
        {R"({"jsonrpc":"2.0","id":5,"result":{}})", 202, ""},
        // Methods are matched exactly; ids come back as sent.
        {R"({"jsonrpc":"2.0","id":"x","method":"Ping"})", 200,
         R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":"x","jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":{"a":[1]},"method":"ping"})", 200, R"({"id":{"a":[1]},"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":-3,"method":"tools/call","params":{"name":"nope"}})", 200,
         R"({"error":{"code":-32602,"message":"Unknown tool: nope"},"id":-3,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":42}})", 200,
         R"({"error":{"code":-32602,"message":"Missing or invalid 'name' parameter"},"id":2,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/call"})", 200,
         R"({"error":{"code":-32602,"message":"Missing or invalid 'name' parameter"},"id":2,"jsonrpc":"2.0"})"},
        // A tool that fails is a result marked isError, not a JSON-RPC error.
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"fails"}})", 200,
         R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"it broke","type":"text"}],"isError":true}})"},
        {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"echo"}})", 200,
         R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"{}","type":"text"}],"isError":false}})"},
        {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"echo","arguments":[1,"a"]}})", 200,
         R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"[1,\"a\"]","type":"text"}],"isError":false}})"},
        // Text that is not UTF-8 is answered with replacement characters.
        {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"latin1"}})", 200,
         "{\"id\":6,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"caf\xef\xbf\xbd\",\"type\":\"text\"}],"
         "\"isError\":false}}"},
    };
    for (const Case& c : cases)
    {
        // The trace is cut to 80 characters because the nested-array body is 1200 long.
        SCOPED_TRACE(c.body.substr(0, 80));
        const HttpReply reply = Post(c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.answer);
        if (!c.answer.empty())
        {
            // Looking the header up with at() alone would throw if it were absent; the count check
            // turns that into an ordinary failed comparison with an empty string.
            EXPECT_EQ(reply.headers.count("content-type") ? reply.headers.at("content-type") : "", "application/json");
        }
    }
    // The table calls "probe" once, without an id. It gets 202 like any notification, but the tool
    // must not run.
    EXPECT_EQ(m_ProbeCalls.load(), 0) << "a notification ran a tool";
}

// Uses a local server that is never started, so the fixture's m_Server stays null. The handlers
// can be null because listing tools does not call them.
TEST_F(McpEndpointTest, ToolsAreListedInNameOrderWithTheirSchemas)
{
    mcp::server server(mcp::server_config{});
    // With nothing registered the list must be an empty array, not null or an absent key.
    EXPECT_EQ(
        server.HandleToolsList(mcp::request::from_json({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}})),
        json::parse(R"({"id":1,"jsonrpc":"2.0","result":{"tools":[]}})"));

    mcp::tool zeta = mcp::tool_builder("zeta").with_description("last").build();
    zeta.title = "Zeta";
    server.register_tool(zeta, nullptr);
    server.register_tool(mcp::tool_builder("alpha").with_description("first version").build(), nullptr);
    // Registering "alpha" again replaces the first entry, so four registrations give three listed
    // tools. The parameters are added as x, y, w to tell two orders apart: "properties" is sorted
    // by key, while "required" keeps the order of adding and leaves out the optional y, giving
    // ["x","w"].
    server.register_tool(mcp::tool_builder("alpha")
                             .with_description("second version")
                             .with_parameter("x", "the x", "string", true)
                             .with_parameter("y", "the y", "string", false)
                             .with_parameter("w", "the w", "string", true)
                             .build(),
                         nullptr);
    server.register_tool(mcp::tool_builder("mid").build(), nullptr);
    const json listed =
        server.HandleToolsList(mcp::request::from_json({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}}));
    // This compares parsed values, so key order is ignored but array order counts: zeta was
    // registered first and must come last. "title" appears only where it was set, and a tool
    // without parameters has no "properties".
    EXPECT_EQ(listed, json::parse(R"({"id":2,"jsonrpc":"2.0","result":{"tools":[
        {"description":"second version","inputSchema":{"additionalProperties":false,"properties":{
            "w":{"description":"the w","type":"string"},"x":{"description":"the x","type":"string"},
            "y":{"description":"the y","type":"string"}},"required":["x","w"],"type":"object"},"name":"alpha"},
        {"description":"","inputSchema":{"additionalProperties":false,"type":"object"},"name":"mid"},
        {"description":"last","inputSchema":{"additionalProperties":false,"type":"object"},"name":"zeta",
         "title":"Zeta"}]}})"));
    // The endpoint answers with the same text, kept between registrations.
    const McpHttpAnswer answer = server.HandlePost(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    EXPECT_EQ(answer.status, 200);
    // Both requests use id 2, so the whole text can match, not just the tool list.
    EXPECT_EQ(answer.body, mcp::dump_compact(listed));
}

TEST_F(McpEndpointTest, InitializeNegotiatesTheProtocolVersion)
{
    Start();
    struct Case
    {
        std::string params;
        std::string answered; // the version answered, or the error message
    };
    // A version the server knows is echoed and an unknown one is answered with the newest. A
    // version that is absent, not a string, or sought in params that are no object gives an error.
    const Case cases[] = {
        {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
        {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
        {R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
        {R"({"protocolVersion":"1999-01-01"})", "2025-11-25"}, // the newest the server speaks
        {R"({})", "Expected string for 'protocolVersion' parameter"},
        {R"({"protocolVersion":20250618})", "Expected string for 'protocolVersion' parameter"},
        {R"("2025-06-18")", "Expected string for 'protocolVersion' parameter"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.params);
        const HttpReply reply = Post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)" + c.params + "}");
        ASSERT_EQ(reply.status, 200);
        const json answer = json::parse(reply.body);
        // The reply picks the branch, yet a wrong branch cannot pass: an unexpected error would
        // have its message compared with a version string, and an unexpected result would have its
        // version compared with an error message.
        if (answer.contains("error"))
        {
            EXPECT_EQ(answer["error"]["code"], -32602);
            EXPECT_EQ(answer["error"]["message"], c.answered);
            continue;
        }
        // The whole result is compared, so an added capability fails too. The name and version are
        // the config's defaults, since Start changes only the port.
        EXPECT_EQ(answer["result"], json({{"protocolVersion", c.answered},
                                          {"capabilities", {{"tools", {{"listChanged", false}}}}},
                                          {"serverInfo", {{"name", "MCP Server"}, {"version", "0.0.1"}}}}));
    }
}

TEST_F(McpEndpointTest, OnlyLoopbackOriginsAreServed)
{
    Start();
    using namespace std::string_literals;
    struct Case
    {
        std::vector<std::string> origins; // one Origin header each
        int post;
        int get;
    };
    const Case cases[] = {
        {{}, 200, 405},
        {{"http://localhost:3000"}, 200, 405},
        {{"http://127.0.0.1"}, 200, 405},
        {{"https://127.8.9.10:443"}, 200, 405},
        {{"http://[::1]:8080"}, 200, 405},
        {{"http://localhost", "http://127.0.0.1:9"}, 200, 405},
        {{"https://example.com"}, 403, 403},
        {{"null"}, 403, 403},
        {{"http://localhost.example.com"}, 403, 403},
        {{"http://127.0.0.1.example.com"}, 403, 403},
        {{"http://192.168.1.10:42000"}, 403, 403},
        {{"http://localhost:"}, 403, 403},
        {{"file://"}, 403, 403},
        {{""}, 403, 403},
        {{"http://localhost", "https://example.com"}, 403, 403},
        {{"http://localhost", ""}, 403, 403},
        {{"http://127.0.0.1\0.example.com"s}, 403, 403},
        {{"http://127.0.0.1%00.example.com"}, 403, 403},
    };
    for (const Case& c : cases)
    {
        std::string trace;
        // Brackets tell an empty Origin header, shown as [], from no header at all.
        for (const std::string& origin : c.origins)
            trace += "[" + origin + "]";
        SCOPED_TRACE(trace);
        // A list of pairs, not a map, so that Origin can be sent twice.
        std::vector<std::pair<std::string, std::string>> headers;
        for (const std::string& origin : c.origins)
            headers.emplace_back("Origin", origin);
        EXPECT_EQ(Post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", headers).status, c.post);
        const HttpReply get = RequestOnce(m_Port, "GET", "/mcp", headers);
        EXPECT_EQ(get.status, c.get);
        EXPECT_EQ(get.body, "");
    }
    // The path is matched exactly; a longer path below /mcp is not served either.
    EXPECT_EQ(PostOnce(m_Port, "/other", "{}").status, 404);
    EXPECT_EQ(PostOnce(m_Port, "/mcp/extra", "{}").status, 404);
}

TEST_F(McpEndpointTest, BodiesOverTheCapAreRefusedWhileTheyArrive)
{
    Start();
    // 1048576 bytes. It has to equal the server's own cap, since the checks sit on the boundary
    // and one byte above it.
    constexpr size_t kCap = size_t(1) << 20;

    // A body of exactly the cap is read.
    std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    // JSON allows trailing spaces, so the 40-byte ping is padded to the cap and still parses.
    ping.resize(kCap, ' ');
    EXPECT_EQ(Post(ping).status, 200);

    // A declared length over the cap is refused before any of the body is read; a client that sends
    // its body all the same still gets the answer rather than a reset connection.
    LoopbackConnection declared(m_Port);
    EXPECT_TRUE(declared.Send("POST /mcp HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kCap + 1) +
                              "\r\n\r\n" + std::string(kCap + 1, ' ')));
    EXPECT_EQ(declared.ReadReply().status, 413);
    EXPECT_TRUE(declared.WaitForClose());

    // Chunks are counted as they come.
    LoopbackConnection chunked(m_Port);
    // Without a declared length the server can only find the excess by counting.
    ASSERT_TRUE(chunked.Send("POST /mcp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk(64 * 1024, ' ');
    char size[16];
    // A chunk starts with its size in hexadecimal: 65536 bytes become "10000".
    std::snprintf(size, sizeof(size), "%zx\r\n", chunk.size());
    // Sixteen chunks make exactly the cap, so the <= sends a seventeenth to pass it. The closing
    // zero-size chunk is never sent, so the 413 has to come while the body is still unfinished.
    for (size_t sent = 0; sent <= kCap; sent += chunk.size())
    {
        if (!chunked.Send(size + chunk + "\r\n"))
            break; // the server may close before everything is sent
    }
    EXPECT_EQ(chunked.ReadReply().status, 413);
    EXPECT_TRUE(chunked.WaitForClose());
}

// Headers are capped as a whole, and refused as soon as they pass the cap.
TEST_F(McpEndpointTest, HeadersOverTheCapAreRefusedWhileTheyArrive)
{
    Start();
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 60; ++i)
        many.emplace_back("X-Filler-" + std::to_string(i), std::string(1000, 'a'));
    EXPECT_EQ(Post(ping, many).status, 200) << "60 KB of headers are within the cap";

    LoopbackConnection flood(m_Port);
    // No blank line ends these headers, so the request never completes and only the cap can bring
    // an answer.
    ASSERT_TRUE(flood.Send("POST /mcp HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n"));
    size_t sent = 0;
    // The loop normally ends when the server closes and Send fails. The 2 MiB limit ends it if the
    // server keeps reading.
    while (sent < (size_t(2) << 20) && flood.Send(line))
        sent += line.size();
    EXPECT_EQ(flood.ReadReply().status, 431);
    EXPECT_TRUE(flood.WaitForClose());
    // The refusal must cost only that one connection.
    EXPECT_EQ(Post(ping).status, 200);
}

TEST_F(McpEndpointTest, SlowOrSilentClientsAreDisconnected)
{
    mcp::server_config config;
    // Read time-out 300 ms, whole request 800 ms. The loops below send a byte about every 100 ms,
    // which keeps within the first limit, so the second has to end them.
    config.read_timeout = std::chrono::milliseconds(300);
    config.request_timeout = std::chrono::milliseconds(800);
    config.keep_alive_timeout = std::chrono::milliseconds(300);
    Start(config);

    LoopbackConnection silent(m_Port);
    ASSERT_TRUE(silent.Connected());
    EXPECT_TRUE(silent.WaitForClose()) << "a connection that never sent a byte was kept";

    LoopbackConnection cutShort(m_Port);
    // Promises 100 bytes and sends 10, then nothing.
    ASSERT_TRUE(cutShort.Send("POST /mcp HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"jsonrpc\""));
    EXPECT_TRUE(cutShort.WaitForClose()) << "a body that stopped arriving was waited for";

    // Every byte comes within the read time-out, but the request never ends.
    LoopbackConnection dribble(m_Port);
    ASSERT_TRUE(dribble.Send("POST /mcp HTTP/1.1\r\n"));
    bool closed = false;
    // At 100 ms a round, 600 rounds allow about a minute before the test gives up.
    for (int i = 0; i < 600 && !closed; ++i)
    {
        if (!dribble.Send("X"))
            break;
        // Waiting for the close doubles as the pause between two bytes.
        closed = dribble.WaitForClose(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(closed) << "a request dribbled in byte by byte held its worker";

    // Answered, then its next request dribbles in: the worker that answered waits for it only a
    // moment, and the time-outs still end it.
    LoopbackConnection answered(m_Port);
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    ASSERT_TRUE(answered.Send("POST /mcp HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(ping.size()) +
                              "\r\n\r\n" + ping));
    ASSERT_EQ(answered.ReadReply().status, 200);
    ASSERT_TRUE(answered.Send("POST /mcp HTTP/1.1\r\n"));
    closed = false;
    for (int i = 0; i < 600 && !closed; ++i)
    {
        if (!answered.Send("X"))
            break;
        closed = answered.WaitForClose(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(closed) << "the next request of an answered connection, dribbled in, held its worker";

    // After all these stalled clients a normal request must still find a free worker.
    EXPECT_EQ(Post(ping).status, 200);
}

// A second server cannot share the port of a running one, whatever options the other socket set.
TEST_F(McpEndpointTest, APortInUseIsNotShared)
{
    Start();
    EXPECT_FALSE(IsTcpPortAvailable(m_Port));

    mcp::server_config config;
    config.port = m_Port;
    mcp::server second(config);
    EXPECT_TRUE(second.start(false)); // the failure shows in is_running and the log
    EXPECT_FALSE(second.is_running());
    EXPECT_NE(
        m_Log.Text().find("mcp::server non-blocking listen() failed on 127.0.0.1:" + std::to_string(m_Port) + "/mcp"),
        std::string::npos);

    // A listener of another program that allows port sharing.
    const int port = FreeLoopbackPort();
    UniqueFd other(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // SO_REUSEPORT lets two sockets share a port when both set it. If the server set it too, its
    // bind would succeed here and the third server would count as running.
    const int yes = 1;
    ::setsockopt(other.Get(), SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes));
    ::setsockopt(other.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(other.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(other.Get(), 4), 0);
    EXPECT_FALSE(IsTcpPortAvailable(port));
    config.port = port;
    mcp::server third(config);
    third.start(false);
    EXPECT_FALSE(third.is_running());

    m_Server->stop();
    EXPECT_TRUE(IsTcpPortAvailable(m_Port));
    // Cleared so that the message found below can only come from the second stop.
    m_Log.Clear();
    m_Server->stop();
    EXPECT_NE(m_Log.Text().find("mcp::server::stop() ignored; not running"), std::string::npos);
}

// Stop closes idle keep-alive connections at once (their time-out here is an hour) and lets a call
// in progress finish and answer.
TEST_F(McpEndpointTest, StopClosesIdleConnectionsAndFinishesCallsInProgress)
{
    // With an hour's keep-alive, the idle connection cannot close by time-out during the test, so
    // its close must come from stop.
    mcp::server_config config;
    config.keep_alive_timeout = std::chrono::hours(1);
    Start(config);
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    // The tool holds its call open until the test sets release. It captures the test's locals by
    // reference, so the call has to end before the test body does.
    m_Server->register_tool(mcp::tool_builder("gate").build(), [&](const json&, const std::string&) {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        // Waiting gives up the mutex, which lets the test take it to read entered and set release.
        // The predicate covers spurious wake-ups and a release that came first.
        changed.wait(lock, [&] { return release; });
        return json::array({{{"type", "text"}, {"text", "passed"}}});
    });

    LoopbackConnection idle(m_Port);
    ASSERT_TRUE(idle.Send("POST /mcp HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\n"
                          R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
    ASSERT_EQ(idle.ReadReply().status, 200);

    // Post blocks until the gate opens, so it needs its own thread; std::launch::async guarantees
    // one.
    auto gated = std::async(std::launch::async, [&] {
        return Post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"gate"}})");
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Without this wait, stop could run before the call had reached the tool, and nothing
        // would be in progress.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
    }

    std::atomic<bool> stopped{false};
    // stop blocks until the gated call is done, and this thread has to release that call, so
    // calling stop here directly would deadlock.
    std::thread stopper([&] {
        m_Server->stop();
        stopped = true;
    });
    // The close shows that stop is already at work, which gives the next check its meaning: stop
    // has begun but not returned.
    EXPECT_TRUE(idle.WaitForClose());
    EXPECT_FALSE(stopped.load()) << "stop returned while a call was in progress";
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so the waiting tool cannot miss it between testing the predicate
        // and going to sleep.
        release = true;
    }
    changed.notify_all();
    const HttpReply answer = gated.get();
    stopper.join();
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("passed"), std::string::npos);
    EXPECT_FALSE(m_Server->is_running());
}
} // namespace
