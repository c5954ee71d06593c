#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

#include "ClientFixture.h"
#include "openai_client/netimpl/Request.h"

namespace
{
using namespace aiclient::exception;

struct Failure
{
    bool rateLimited = false;
    ErrorKind kind = E_CURLERROR;
    std::string message;
    std::string location;
    std::string what;
};

// What a call raised, in the client's own terms; fails the test when it raised nothing.
Failure Catch(const std::function<void()>& call)
{
    Failure failure;
    try
    {
        call();
        ADD_FAILURE() << "the call succeeded";
    }
    catch (const OpenAIException& error)
    {
        failure = {false, error.kind, error.message, error.location, error.what()};
    }
    catch (const OpenAIRateLimited& error)
    {
        failure = {true, error.kind, error.message, error.location, error.what()};
    }
    return failure;
}
} // namespace

class TransportTest : public ClientFixture
{
};

TEST_F(TransportTest, ErrorAnswersRaiseAsTheResponseCheckSays)
{
    struct Case
    {
        const char* name;
        FakeOpenAIServer::Reply reply;
        bool rateLimited;
        ErrorKind kind;
        const char* message;
    };
    FakeOpenAIServer::Reply noReason = FakeOpenAIServer::Json("", 429);
    noReason.reason = "";
    FakeOpenAIServer::Reply html = FakeOpenAIServer::Json("<html>upstream failed</html>", 500);
    html.headers = {{"Content-Type", "text/html"}};
    const Case cases[] = {
        {"401 with an error object", FakeOpenAIServer::ApiError(401, "Invalid key"), false, E_APIERROR, "Invalid key"},
        {"429 with a reason", FakeOpenAIServer::ApiError(429, "slow down"), true, E_RATELIMIT, "slow down"},
        {"429 without a reason", noReason, true, E_RATELIMIT, "Rate limited"},
        {"500 with a page", html, false, E_BADREQUEST, "Internal Server Error"},
        {"unparsable body", FakeOpenAIServer::Json("{\"data\": ["), false, E_FAILURETOPARSE, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.Route("GET", "/models", c.reply);
        const Failure failure = Catch([&] { client.models.list(); });
        EXPECT_EQ(failure.rateLimited, c.rateLimited);
        EXPECT_EQ(failure.kind, c.kind);
        if (c.message)
        {
            EXPECT_EQ(failure.message, c.message);
        }
    }
}

TEST_F(TransportTest, TransferFailuresNameTheTransportStep)
{
    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* location;
        const char* message;
    };
    FakeOpenAIServer::Reply stall;
    stall.stall = true;
    server.Route("GET", "/models/stalled", stall);
    FakeOpenAIServer::Reply drop;
    drop.drop = true;
    server.Route("GET", "/models", drop);
    server.Route("GET", "/files", FakeOpenAIServer::Generated(3 * 1024 * 1024));

    aiclient::OpenAIClient closed(FakeOpenAIServer::ClosedPortRoot());
    aiclient::OpenAIClient stalled(server.Root());
    stalled.authorization.SetMaxTimeout(200);
    aiclient::OpenAIClient capped(server.Root());
    capped.authorization.SetMaxResponseSize(1024 * 1024);
    aiclient::OpenAIClient negative(server.Root());
    negative.authorization.SetMaxTimeout(-1);

    const Case cases[] = {
        {"closed port", [&] { closed.models.list(); }, "aiclient::netimpl::Session::Perform()",
         "Couldn't connect to server"},
        {"stalled server", [&] { stalled.models.retrieve("stalled"); }, "aiclient::netimpl::Session::Perform()",
         "Timeout was reached"},
        {"connection dropped", [&] { client.models.list(); }, "aiclient::netimpl::Session::Perform()", nullptr},
        {"body over the cap", [&] { capped.files.list(); }, "aiclient::netimpl::Session::Perform()",
         "Response body exceeds the limit of 1048576 bytes"},
        {"negative time-out", [&] { negative.files.list(); }, "aiclient::netimpl::Session::SetTimeout()", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Failure failure = Catch(c.call);
        EXPECT_EQ(failure.kind, E_CURLERROR);
        EXPECT_EQ(failure.location, c.location);
        if (c.message)
        {
            EXPECT_EQ(failure.message.rfind(c.message, 0), 0u) << failure.message;
        }
    }
}

TEST_F(TransportTest, BodyOfExactlyTheCapIsTaken)
{
    server.Route("GET", "/files", FakeOpenAIServer::Generated(64 * 1024));
    client.authorization.SetMaxResponseSize(64 * 1024);
    EXPECT_EQ(client.files.list().content.size(), 64u * 1024u);
}

TEST_F(TransportTest, KeyEchoedByTheServerNeverReachesTheErrorText)
{
    server.Route("GET", "/models",
                 FakeOpenAIServer::ApiError(401, std::string("Incorrect API key provided: ") + kKey + "."));
    const Failure failure = Catch([&] { client.models.list(); });
    EXPECT_EQ(failure.message, "Incorrect API key provided: [REDACTED].");
    EXPECT_EQ(failure.what.find(kKey), std::string::npos);

    server.Route("GET", "/models", FakeOpenAIServer::Json(std::string("{\"key\": \"") + kKey + "\" oops", 401));
    const Failure parse = Catch([&] { client.models.list(); });
    EXPECT_EQ(parse.kind, E_FAILURETOPARSE);
    EXPECT_EQ(parse.what.find(kKey), std::string::npos);
}

TEST_F(TransportTest, StreamedCompletionHandsOverEveryPieceAndStopsWhenAsked)
{
    const std::string stream = "data: {\"choices\":[{\"text\":\"a\"}]}\n\ndata: [DONE]\n\n";
    server.Route("POST", "/completions", FakeOpenAIServer::EventStream(stream, 5));
    std::string received;
    std::atomic<int64_t> userdata{-1};
    const aiclient::Response response =
        client.completions.create("m", {.prompt = "p", .stream = [&](std::string chunk, int64_t value) {
                                            received += chunk;
                                            userdata = value;
                                            return true;
                                        }});
    EXPECT_EQ(received, stream);
    EXPECT_EQ(userdata, 0);
    EXPECT_TRUE(response.content.empty());
    EXPECT_TRUE(response.json_body.is_null());
    EXPECT_EQ(nlohmann::json::parse(server.LastRequest().body).at("stream"), true);

    int calls = 0;
    const Failure stopped = Catch([&] {
        client.completions.create("m", {.prompt = "p", .stream = [&](std::string, int64_t) {
                                            ++calls;
                                            return false;
                                        }});
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(stopped.kind, E_CURLERROR);
    EXPECT_EQ(stopped.location, "aiclient::netimpl::Session::Perform()");
}

TEST_F(TransportTest, ExceptionFromAStreamCallbackReachesTheCaller)
{
    server.Route("POST", "/completions", FakeOpenAIServer::EventStream("data: x\n\n"));
    EXPECT_THROW(client.completions.create("m", {.prompt = "p",
                                                 .stream = [](std::string, int64_t) -> bool {
                                                     throw std::runtime_error("receiver failed");
                                                 }}),
                 std::runtime_error);
}

TEST_F(TransportTest, StreamedChatReplyBuildsTheConversation)
{
    const std::string stream = "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n"
                               "data: {\"choices\":[{\"delta\":{\"content\":\"Hello \"}}]}\n\n"
                               "data: {\"choices\":[{\"delta\":{\"content\":\"world\"}}]}\n\n"
                               "data: [DONE]\n\n";
    server.Route("POST", "/chat/completions", FakeOpenAIServer::EventStream(stream, 7));
    aiclient::Conversation conversation;
    conversation.AddUserData("Hi");
    bool completed = false;
    std::string delta;
    const aiclient::Response response = client.chat_completion.create(
        "gpt-4o", conversation, {.stream = [&](std::string chunk, int64_t, aiclient::Conversation& target) {
            target.AppendStreamData(std::move(chunk), delta, completed);
            return true;
        }});
    EXPECT_TRUE(completed);
    EXPECT_EQ(delta, "Hello world");
    EXPECT_EQ(conversation.GetLastResponse(), "Hello world");
    EXPECT_TRUE(response.content.empty());
    EXPECT_FALSE(conversation.Update(response));
}

TEST_F(TransportTest, ProxyIsChosenByTheUrlSchemeOrSocks)
{
    RouteOk("GET", "/models");
    const std::string proxy = "http://127.0.0.1:" + std::to_string(server.Port());
    const std::string closedProxy =
        FakeOpenAIServer::ClosedPortRoot().substr(0, FakeOpenAIServer::ClosedPortRoot().size() - 3);

    // Through the fake server as the proxy: it sees the target in absolute form.
    aiclient::OpenAIClient proxied("http://api.example.invalid/v1");
    proxied.authorization.SetProxies({{"http", proxy}});
    proxied.authorization.SetProxyAuth({{"http", {"user", "pa55word-long"}}});
    proxied.models.list();
    EXPECT_EQ(server.LastRequest().requestLine, "GET http://api.example.invalid/v1/models HTTP/1.1");
    EXPECT_EQ(server.LastRequest().Header("Proxy-Authorization"), "Basic dXNlcjpwYTU1d29yZC1sb25n");

    struct Case
    {
        const char* name;
        aiclient::netimpl::components::Proxies proxies;
        aiclient::netimpl::components::ProxyAuthentication credentials;
        bool reachesServer;
    };
    const Case cases[] = {
        {"scheme keys are case-sensitive", {{"HTTP", closedProxy}}, {}, true},
        {"credentials without a proxy are ignored", {}, {{"http", {"user", "pa55word-long"}}}, true},
        {"socks wins over the scheme",
         {{"socket5_hostname", "socks5h://" + closedProxy.substr(7)}, {"http", proxy}},
         {},
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A loopback root never goes through a proxy, so a case that must reach a proxy names
        // another host.
        aiclient::OpenAIClient direct(c.reachesServer ? server.Root() : std::string("http://api.example.invalid/v1"));
        direct.authorization.SetProxies(c.proxies);
        direct.authorization.SetProxyAuth(c.credentials);
        server.ClearRequests();
        if (c.reachesServer)
        {
            direct.models.list();
            EXPECT_EQ(server.LastRequest().requestLine, "GET /v1/models HTTP/1.1");
            EXPECT_FALSE(server.LastRequest().HasHeader("Proxy-Authorization"));
        }
        else
        {
            EXPECT_THROW(direct.models.list(), OpenAIException);
            EXPECT_EQ(server.RequestCount(), 0u);
        }
    }
}

TEST_F(TransportTest, RequestsThatCannotBeBuiltFailBeforeAnythingIsSent)
{
    using namespace aiclient::netimpl;
    const auto send = [&](components::Multipart form, int64_t timeout) {
        Request(HttpPost, server.Root(), "/files", "multipart/form-data", std::nullopt, std::move(form), {}, {},
                components::Timeout{timeout}, components::ResponseLimit{0});
    };
    components::Multipart missingFile = {components::FilePart("file", "/no/such/file.jsonl")};
    try
    {
        send(missingFile, 1000);
        ADD_FAILURE() << "sent";
    }
    catch (const OpenAIException& error)
    {
        EXPECT_EQ(error.location, "aiclient::netimpl::Session::SetMultipart() @ is_file[mime]");
        EXPECT_EQ(error.kind, E_CURLERROR);
    }
    struct Case
    {
        int64_t milliseconds;
        const char* what;
    };
    const Case cases[] = {
        {2147483648LL, "aiclient::Timeout: timeout value overflow: 2147483648 ms."},
        {-2147483649LL, "aiclient::Timeout: timeout value underflow: -2147483649 ms."},
    };
    for (const Case& c : cases)
    {
        try
        {
            send({components::TextPart("purpose", "x")}, c.milliseconds);
            ADD_FAILURE() << "sent";
        }
        catch (const std::overflow_error& error)
        {
            EXPECT_STREQ(error.what(), c.what);
        }
        catch (const std::underflow_error& error)
        {
            EXPECT_STREQ(error.what(), c.what);
        }
    }
    EXPECT_EQ(server.RequestCount(), 0u);
}
