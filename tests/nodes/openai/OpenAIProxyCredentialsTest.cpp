// Proxy credentials also travel as HTTP Basic authentication ("Basic " + base-64 of
// "user:password"); a gateway's error page that echoes them puts that form into the node's
// ErrorMessage. The run knows it as the same secret: it reaches no record, saved output or log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "OpenAITestSupport.h"
#include "core/Logger.h"
#include "core/UrlPasswords.h"
#include "nodes/BuiltinNodes.h"
#include "support/engine/FlowHarness.h"

using json = nlohmann::json;

namespace
{
} // namespace

TEST_F(OpenAINodeTest, EchoedBasicProxyCredentialsReachNeitherRecordNorLog)
{
    const std::string urlBasic = BasicCredential("bob", "Url-Pass-0042");
    const std::string authBasic = BasicCredential("ann", "Auth-Pass-0042");
    ASSERT_EQ(urlBasic, "Ym9iOlVybC1QYXNzLTAwNDI=");
    server.Route("POST", "/chat/completions",
                 FakeOpenAIServer::ApiError(407, "Proxy-Authorization: Basic " + urlBasic + ", Basic " + authBasic));
    FlowHarness harness(BuiltinNodeTable(), nullptr);
    Logger::Instance().Initialize(harness.CacheDirectory(), LogLevelDebug, true);
    Logger::Instance().SetConsoleOutputForTesting(false);

    Flow& flow = harness.NewFlow("basic");
    harness.AddNode(flow, 1, "ButtonEvent");
    // The proxy is for https: the loopback root is reached directly and answers with the echo.
    harness.AddNode(flow, 2, "OpenAI_SetProxy",
                    {{"ProxyConfig", json{{"https", "http://bob:Url-Pass-0042@proxy.invalid:3128"}}.dump()},
                     {"ProxyAuth", json{{"https", {{"username", "ann"}, {"password", "Auth-Pass-0042"}}}}.dump()}});
    harness.AddNode(flow, 3, "OpenAI_SetApiKey", {{"ApiKey", kKey}});
    harness.AddNode(flow, 4, "OpenAI_CreateConversation");
    harness.AddNode(flow, 5, "OpenAI_AddUserMessage", {{"Message", "hello"}});
    harness.AddNode(flow, 6, "OpenAI_ChatCompletion");
    harness.Exec(flow, 1, "Trigger", 2, "Execute");
    harness.Exec(flow, 2, "Success", 3, "Execute");
    harness.Exec(flow, 3, "Success", 4, "Execute");
    harness.Exec(flow, 4, "Success", 5, "Execute");
    harness.Exec(flow, 5, "Success", 6, "Execute");
    harness.Data(flow, 4, "ConversationId", 5, "ConversationId");
    harness.Data(flow, 4, "ConversationId", 6, "Conversation");

    EXPECT_FALSE(harness.Run(flow, 1));
    ASSERT_EQ(server.RequestCount(), 1u);
    const std::string logPath = Logger::Instance().GetBaseLogPath();
    Logger::Instance().Shutdown();

    const std::string state = harness.LastStateJson(flow);
    EXPECT_NE(state.find("Proxy-Authorization: Basic [REDACTED]"), std::string::npos) << state;
    const std::string saved = ReadFileText(flow.directory + "/flow.json");
    const std::string log = ReadFileText(logPath);
    for (const std::string& basic : {urlBasic, authBasic})
    {
        SCOPED_TRACE(basic);
        EXPECT_EQ(state.find(basic), std::string::npos) << state;
        EXPECT_EQ(saved.find(basic), std::string::npos) << saved;
        EXPECT_EQ(log.find(basic), std::string::npos) << log;
    }
}
