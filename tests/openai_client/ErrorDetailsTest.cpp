/*
 * Makes requests fail on purpose and checks what the raised error tells the caller. The table
 * cases give the fake server a canned reply, call the client and compare the caught error field by
 * field; the transport cases use a raw socket that speaks no TLS and a handler that plays a
 * refusing proxy. One test looks at successful replies instead: which bodies are parsed as JSON
 * and how bad UTF-8 is repaired. Proxy passwords must stay out of the messages, whether they were
 * given in the proxy URL or in a separate map.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "RaisedError.h"
#include "support/TempDir.h"

// What an error tells its caller: the status, the API's own words, and the transport's cause.
namespace
{
using namespace aiclient::exception;
} // namespace

class ErrorDetailsTest : public ClientFixture
{
};

TEST_F(ErrorDetailsTest, ErrorsCarryStatusApiWordsAndRetryAfter)
{
    std::vector<ExpectedError> cases = ApiErrorCases();
    // Over HTTP/2 a status line has no reason phrase; the fake's empty phrase takes the same path.
    for (ExpectedError& c : cases)
        c.reply.reason = "";
    // This header already counts milliseconds, so 1500 comes back as 1500, where a Retry-After of
    // 7 becomes 7000.
    FakeOpenAIServer::Reply limitedMs = FakeOpenAIServer::ApiError(429, "slow down");
    limitedMs.headers.emplace_back("retry-after-ms", "1500");
    // With an empty body and no reason phrase, the message has to be made from the number itself:
    // "HTTP status 599".
    FakeOpenAIServer::Reply odd = FakeOpenAIServer::Json("", 599);
    odd.reason = "";
    // The last rows bend the usual error shape: a plain string is itself the message, the numbers
    // 42 and 7 are turned into text, and an error object without a message is written out whole as
    // JSON.
    cases.insert(
        cases.end(),
        {
            {"rate limit in ms", limitedMs, true, E_RATELIMIT, "slow down", 429, "invalid_request_error", "", 1500},
            {"unknown status", odd, false, E_BADREQUEST, "HTTP status 599", 599, "", "", -1},
            {"error as text", FakeOpenAIServer::Json(R"({"error": "model overloaded"})", 503), false, E_APIERROR,
             "model overloaded", 503, "", "", -1},
            {"message not text", FakeOpenAIServer::Json(R"({"error": {"message": 42, "code": 7}})", 500), false,
             E_APIERROR, "42", 500, "", "7", -1},
            {"error without message", FakeOpenAIServer::Json(R"({"error": {"type": "t"}})", 400), false, E_APIERROR,
             R"({"type":"t"})", 400, "t", "", -1},
        });
    for (const ExpectedError& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The same path is routed again for each case, so the newest route has to win.
        server.Route("GET", "/models", c.reply);
        ExpectRaised(CatchRaised([&] { client.models.list(); }), c);
    }
}

TEST_F(ErrorDetailsTest, ReplyIsReadAsJsonOnlyWhenItsTypeSaysSo)
{
    // Speech whose first byte happens to be "{".
    const std::string audio = std::string("{\xFF\xFB\x90", 4) + std::string(100, '\x01');
    // The audio type has to keep the leading "{" from starting a JSON parse, which would fail on
    // these bytes.
    server.Route("POST", "/audio/speech", FakeOpenAIServer::Binary(audio, "audio/mpeg"));
    const aiclient::Response speech = client.audio.speech("tts-1", "alloy", "hi");
    EXPECT_EQ(speech.content, audio);
    EXPECT_TRUE(speech.json_body.is_null());

    // JSON whose text is not all UTF-8 keeps its content, with U+FFFD for the bad bytes.
    server.Route("GET", "/models",
                 FakeOpenAIServer::Json(std::string("{\"choices\": [{\"message\": {\"role\": \"assistant\", "
                                                    "\"content\": \"caf\xE9\"}}]}")));
    const aiclient::Response reply = client.models.list();
    // 0xE9 opens a three-byte sequence in UTF-8, but a quote follows it, so that single byte is
    // replaced by U+FFFD, written EF BF BD.
    EXPECT_EQ(reply.json_body.at("choices").at(0).at("message").at("content"), "caf\xEF\xBF\xBD");
    aiclient::Conversation conversation;
    EXPECT_TRUE(conversation.Update(reply));
    EXPECT_EQ(conversation.GetLastResponse(), "caf\xEF\xBF\xBD");
}

TEST_F(ErrorDetailsTest, TransportFailuresCarryLibcurlsOwnAccount)
{
    // TLS spoken to a server that answers in plain HTTP at once.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one at bind and getsockname reads it back
    // for the URL below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The answer needs its own thread because the client call below blocks until its handshake has
    // failed.
    std::thread plain([listener] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a connection the client has already closed into an error
        // return; SIGPIPE would end the whole test process.
        [[maybe_unused]] const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(fd);
    });
    aiclient::OpenAIClient tls("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/v1");
    const RaisedError handshake = CatchRaised([&] { tls.models.list(); });
    // Joined before the listener is closed, so the thread never accepts on a closed descriptor.
    plain.join();
    ::close(listener);
    EXPECT_EQ(handshake.kind, E_CURLERROR);
    // libcurl's text for its code, then what its error buffer says of the cause.
    EXPECT_NE(handshake.message.find(": "), std::string::npos) << handshake.message;

    // A proxy that wants other credentials for the tunnel.
    server.Fallback([](const FakeOpenAIServer::Request& request) {
        FakeOpenAIServer::Reply refused;
        // For an https target libcurl first asks the proxy for a tunnel with CONNECT, so the 407
        // arrives before any TLS is spoken.
        refused.status = request.method == "CONNECT" ? 407 : 404;
        refused.reason = "Proxy Authentication Required";
        refused.headers = {{"Proxy-Authenticate", "Basic realm=\"proxy\""}};
        return refused;
    });
    const std::string secret = "pr0xy-pa55word";
    // Names under .invalid never resolve, so the request can get somewhere through the proxy
    // alone.
    aiclient::OpenAIClient proxied("https://api.example.invalid/v1");
    proxied.authorization.SetProxies(
        {{"https", "http://ann:" + secret + "@127.0.0.1:" + std::to_string(server.Port())}});
    const RaisedError tunnel = CatchRaised([&] { proxied.models.list(); });
    EXPECT_EQ(tunnel.kind, E_CURLERROR);
    EXPECT_NE(tunnel.message.find("407"), std::string::npos) << tunnel.message;
    EXPECT_EQ(tunnel.message.find(secret), std::string::npos) << tunnel.message;
}

TEST_F(ErrorDetailsTest, ProxyCredentialsEchoedByTheServerAreRedactedInBothForms)
{
    const std::string inUrl = "url-pa55word";
    const std::string inMap = "map-pa55word";
    // For a plain http target the proxy receives the request itself, without CONNECT, so the fake
    // server can answer in the proxy's place with an error that quotes both passwords.
    server.Route("GET", "/models", FakeOpenAIServer::ApiError(407, "denied " + inUrl + " and " + inMap));
    const std::string proxy = "127.0.0.1:" + std::to_string(server.Port());
    aiclient::OpenAIClient viaUrl("http://api.example.invalid/v1");
    viaUrl.authorization.SetProxies({{"http", "http://ann:" + inUrl + "@" + proxy}});
    const RaisedError url = CatchRaised([&] { viaUrl.models.list(); });
    // This client was given just the password in its URL, so that is the one it can be expected to
    // hide.
    EXPECT_EQ(url.message.find(inUrl), std::string::npos) << url.message;

    aiclient::OpenAIClient viaMap("http://api.example.invalid/v1");
    viaMap.authorization.SetProxies({{"http", "http://" + proxy}});
    viaMap.authorization.SetProxyAuth({{"http", {"ann", inMap}}});
    const RaisedError map = CatchRaised([&] { viaMap.models.list(); });
    EXPECT_EQ(map.message.find(inMap), std::string::npos) << map.message;
    // The marker proves that the server's words came through with the password replaced, not that
    // the message was lost.
    EXPECT_NE(map.message.find("[REDACTED]"), std::string::npos) << map.message;
}
