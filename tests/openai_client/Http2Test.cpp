/*
 * Checks that API errors reach the caller in the same form when the reply travels over HTTP/2, for
 * plain and for streamed calls. The fixture builds the certificates, the proxy process and the
 * client in that order, since each step needs the one before it. A test then sets a reply on the
 * fake server, makes a call and looks at the raised error or at the conversation. The Via header
 * that the fake server receives shows that the proxy was really on the way.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "openai_client/OpenAIClient.h"
#include "support/ChildProcess.h"
#include "support/FakeOpenAIServer.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

#include "RaisedError.h"

// The client over a real HTTP/2 connection, as libcurl speaks to the API: nghttpx in front of the
// fake server answers the client in HTTP/2 over TLS (a certificate of a temporary authority,
// trusted through SSL_CERT_FILE) and passes each request on to the fake in HTTP/1.1.
namespace
{
using namespace aiclient::exception;
namespace fs = std::filesystem;

constexpr const char* kH2Key = "sk-h2-0123456789abcdef";

// Binds to port 0 so that the kernel picks a free port, reads the number back and closes the
// socket. The port is then free but not reserved, so callers must be ready to lose it. Returns 0
// when binding or reading back fails.
int UnusedLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Tries a real connection and drops it at once. On loopback a port without a listener refuses
// immediately, which makes this cheap enough to poll with.
bool AcceptsConnections(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

// Runs openssl with the directory as the place for the relative file names in the arguments.
// ASSERT_EQ leaves just this function, so a caller has to ask HasFatalFailure() before it goes on.
void RunOpenssl(const std::vector<std::string>& arguments, const fs::path& directory)
{
    std::vector<std::string> argv{"/usr/bin/openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessResult result = RunProcess(argv, directory);
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// Makes one server-sent event: a data line with the JSON and the blank line that ends it. For "lo"
// the JSON is {"choices":[{"delta":{"content":"lo"},"index":0}]}; the extra pair of braces is what
// makes "choices" an array.
std::string H2Delta(const std::string& content)
{
    return "data: " + nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", content}}}}}}}.dump() + "\n\n";
}

} // namespace

// The order of the members matters at the end of a test. They are destroyed in reverse: the proxy
// first, then the client, then the directory with the certificates, and last the fake server that
// the proxy forwards to.
class Http2Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A temporary authority and a certificate it signed for 127.0.0.1.
        const fs::path d = dir.Path();
        // The client dials an address and not a host name, so the certificate has to carry it as
        // an IP entry.
        std::ofstream(d / "server.ext") << "subjectAltName=IP:127.0.0.1\n";
        // With -x509 this makes a self-signed certificate, the authority. -nodes leaves the key
        // without a passphrase, so that later steps can read it unattended.
        RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=VESK test authority"},
                   d);
        // No -x509 here: this makes a key and a signing request, which the next command turns into
        // a certificate.
        RunOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
                   d);
        // The address enters the certificate at this step, through -extfile.
        RunOpenssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                    "server.pem", "-days", "2", "-extfile", "server.ext"},
                   d);
        // The assertions inside RunOpenssl do not stop this function, so a failed command has to
        // be noticed here.
        if (HasFatalFailure())
            return;

        // nghttpx also reads /etc/nghttpx/nghttpx.conf, whose own frontend (port 3000) two proxies
        // started at once would both take: an empty configuration leaves only the one asked for.
        std::ofstream(d / "nghttpx.conf") << "";
        // Another process may take the probed port before nghttpx does: then try another.
        for (int attempt = 0; attempt < 5 && m_Port == 0; ++attempt)
        {
            const int port = UnusedLoopbackPort();
            auto proxy = std::make_unique<ChildProcess>();
            // The frontend is what the client dials, the backend is the fake server's port, and
            // the two last arguments are the private key and the certificate, in that order.
            ASSERT_TRUE(
                proxy->Start({"/usr/sbin/nghttpx", "--conf=" + (d / "nghttpx.conf").string(),
                              "--frontend=127.0.0.1," + std::to_string(port),
                              "--backend=127.0.0.1," + std::to_string(server.Port()), "--workers=1", "--no-ocsp",
                              "--accesslog-file=/dev/null", "--errorlog-file=" + (d / "nghttpx.log").string(),
                              (d / "server.key").string(), (d / "server.pem").string()},
                             {}));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // -1 from a wait of zero time is taken to mean that the process is still running. If
            // nghttpx exits early, for instance because its port was taken, the loop ends at once
            // and the next attempt starts.
            while (std::chrono::steady_clock::now() < deadline && proxy->Wait(std::chrono::milliseconds(0)) == -1)
            {
                if (AcceptsConnections(port))
                {
                    // Set once the proxy answers. Until then the zero keeps the outer loop trying
                    // and makes the assertion below fail.
                    m_Port = port;
                    m_Proxy = std::move(proxy);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        ASSERT_NE(m_Port, 0) << "nghttpx did not start";
        // Must be in place before the client's first request, or the temporary authority is
        // unknown and the handshake fails. It applies to the whole process, so TearDown removes
        // it.
        setenv("SSL_CERT_FILE", (d / "ca.pem").c_str(), 1);
        client = std::make_unique<aiclient::OpenAIClient>("https://127.0.0.1:" + std::to_string(m_Port) + "/v1");
        client->authorization.SetKey(kH2Key);
    }

    void TearDown() override
    {
        unsetenv("SSL_CERT_FILE");
        // TearDown also runs after a SetUp that failed halfway, when there may be no proxy to
        // stop.
        if (m_Proxy)
            m_Proxy->Stop(std::chrono::seconds(5));
    }

    FakeOpenAIServer server;
    TempDir dir;
    std::unique_ptr<aiclient::OpenAIClient> client;

private:
    std::unique_ptr<ChildProcess> m_Proxy;
    int m_Port = 0;
};

TEST_F(Http2Test, ErrorsCarryStatusApiWordsAndRetryAfter)
{
    // The request really crossed HTTP/2: nghttpx names the protocol the client spoke.
    server.Route("GET", "/models", FakeOpenAIServer::Json(R"({"data": []})"));
    EXPECT_TRUE(client->models.list().json_body.contains("data"));
    EXPECT_EQ(server.LastRequest().Header("Via"), "2 nghttpx");
    // The key has to pass the proxy unchanged.
    EXPECT_EQ(server.LastRequest().Header("Authorization"), std::string("Bearer ") + kH2Key);

    // HTTP/2 carries no reason phrase, so the "Not Found" expected for the HTML page has to come
    // from the client's own knowledge of the status.
    std::vector<ExpectedError> cases = ApiErrorCases();
    FakeOpenAIServer::Reply down = FakeOpenAIServer::Json("upstream is down", 503);
    // Assigning the headers replaces the JSON type that Json() set. The 30 seconds become 30000
    // ms, and they are reported although a 503 is not raised as a rate limit.
    down.headers = {{"Content-Type", "text/plain"}, {"Retry-After", "30"}};
    cases.push_back({"text that is not JSON", down, false, E_BADREQUEST, "Service Unavailable", 503, "", "", 30000});
    for (const ExpectedError& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.Route("GET", "/models", c.reply);
        ExpectRaised(CatchRaised([&] { client->models.list(); }), c);
    }
}

TEST_F(Http2Test, StreamedRequestsCarryTheApiErrorToo)
{
    aiclient::Conversation conversation;
    conversation.AddUserData("Hi");
    // Every failed stream below has to bring the conversation back to exactly this state.
    const nlohmann::json before = conversation.GetJSON();
    const auto feeder = [](std::string chunk, int64_t, aiclient::Conversation& target) {
        return target.AppendStreamData(std::move(chunk));
    };

    FakeOpenAIServer::Reply refused = FakeOpenAIServer::Json(
        R"({"error": {"message": "Incorrect API key provided", "type": "invalid_request_error", "code": "invalid_api_key"}})",
        401);
    FakeOpenAIServer::Reply limited = FakeOpenAIServer::ApiError(429, "Rate limit reached");
    limited.headers.emplace_back("Retry-After", "3");
    FakeOpenAIServer::Reply gateway = FakeOpenAIServer::Json("<html>bad gateway</html>", 502);
    gateway.headers = {{"Content-Type", "text/html"}};
    // The status 200 has already gone out when the error event follows the text "par", so the
    // error is expected with status 200.
    FakeOpenAIServer::Reply midway = FakeOpenAIServer::EventStream(
        H2Delta("par") + "data: {\"error\":{\"message\":\"The server had an error\",\"type\":\"server_error\"}}\n\n",
        9);
    struct Case
    {
        const char* name;
        FakeOpenAIServer::Reply reply;
        bool rateLimited;
        const char* message;
        int status;
        const char* type;
        const char* code;
        int64_t retryMs;
    };
    const Case cases[] = {
        {"refused key", refused, false, "Incorrect API key provided", 401, "invalid_request_error", "invalid_api_key",
         -1},
        {"rate limit", limited, true, "Rate limit reached", 429, "invalid_request_error", "", 3000},
        {"page that is not JSON", gateway, false, "Bad Gateway", 502, "", "", -1},
        {"error inside the stream", midway, false, "The server had an error", 200, "server_error", "", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.Route("POST", "/chat/completions", c.reply);
        // CatchRaised records a test failure itself if the call returns normally.
        const RaisedError raised =
            CatchRaised([&] { client->chat_completion.create("gpt-4o", conversation, {.stream = feeder}); });
        EXPECT_EQ(raised.rateLimited, c.rateLimited);
        EXPECT_EQ(raised.message, c.message);
        EXPECT_EQ(raised.details.status_code, c.status);
        EXPECT_EQ(raised.details.type, c.type);
        EXPECT_EQ(raised.details.code, c.code);
        EXPECT_EQ(raised.details.retry_after ? raised.details.retry_after->count() : -1, c.retryMs);
        // In the last case "par" was appended before the error came, so equality here means it was
        // taken back. It also gives each case the same starting point.
        EXPECT_EQ(conversation.GetJSON(), before) << "nothing of a failed reply stays";
    }

    // And a stream that ends well arrives whole.
    server.Route(
        "POST", "/chat/completions",
        FakeOpenAIServer::EventStream("data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\"}}]}\n\n" +
                                          H2Delta("Hel") + H2Delta("lo") + "data: [DONE]\n\n",
                                      5));
    // The first event names the role, and the next two deliver "Hel" and "lo", which have to join
    // to "Hello".
    client->chat_completion.create("gpt-4o", conversation, {.stream = feeder});
    EXPECT_EQ(conversation.GetLastResponse(), "Hello");
    EXPECT_EQ(server.LastRequest().Header("Via"), "2 nghttpx");
}
