#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "OpenAITestSupport.h"
#include "core/Logger.h"
#include "nodes/BuiltinNodes.h"
#include "support/engine/FlowHarness.h"

using json = nlohmann::json;

namespace
{
// Button -> key typed into the node -> conversation -> user message -> chat; a failed chat goes to
// a Failed node that reports its message.
Flow& ChatFlow(FlowHarness& harness, const std::string& id, const std::string& key, const std::string& message)
{
    Flow& flow = harness.NewFlow(id);
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "OpenAI_SetApiKey", {{"ApiKey", key}});
    harness.AddNode(flow, 3, "OpenAI_CreateConversation");
    harness.AddNode(flow, 4, "OpenAI_AddUserMessage", {{"Message", message}});
    harness.AddNode(flow, 5, "OpenAI_ChatCompletion");
    harness.AddNode(flow, 6, "Failed", {{"StatusCode", "4"}});
    harness.Exec(flow, 1, "Trigger", 2, "Execute");
    harness.Exec(flow, 2, "Success", 3, "Execute");
    harness.Exec(flow, 3, "Success", 4, "Execute");
    harness.Exec(flow, 4, "Success", 5, "Execute");
    harness.Exec(flow, 5, "Failed", 6, "In");
    harness.Data(flow, 3, "ConversationId", 4, "ConversationId");
    harness.Data(flow, 3, "ConversationId", 5, "Conversation");
    harness.Data(flow, 5, "ErrorMessage", 6, "Reason");
    return flow;
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the flow from node 1, asks the run to stop once the server has its first request, and
// gives how long the run went on after that; the run must report failure.
std::chrono::steady_clock::duration RunStoppedAtFirstRequest(FlowHarness& harness, Flow& flow, FakeOpenAIServer& server)
{
    std::chrono::steady_clock::time_point stopAt;
    std::thread stopper([&] {
        while (server.RequestCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stopAt = std::chrono::steady_clock::now();
        harness.executor.RequestStop();
    });
    EXPECT_FALSE(harness.Run(flow, 1));
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    return ended - stopAt;
}
} // namespace

TEST_F(OpenAINodeTest, TwoFlowsRunningAtOnceEachSendTheirOwnKey)
{
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> seen; // key, message
    server.Route("POST", "/chat/completions", [&](const FakeOpenAIServer::Request& request) {
        const json body = json::parse(request.body);
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.emplace_back(request.Header("Authorization"), body["messages"].back()["content"].get<std::string>());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the two runs overlap
        return FakeOpenAIServer::Json(ChatReply("ok"));
    });

    FlowHarness first(BuiltinNodeTable(), nullptr);
    FlowHarness second(BuiltinNodeTable(), nullptr);
    Flow& a = ChatFlow(first, "a", "sk-first-key-000000", "from a");
    Flow& b = ChatFlow(second, "b", "sk-second-key-11111", "from b");
    bool okA = false;
    bool okB = false;
    std::thread runA([&] {
        for (int i = 0; i < 5; ++i)
            okA = first.Run(a, 1);
    });
    std::thread runB([&] {
        for (int i = 0; i < 5; ++i)
            okB = second.Run(b, 1);
    });
    runA.join();
    runB.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    ASSERT_EQ(seen.size(), 10u);
    for (const auto& [authorization, message] : seen)
        EXPECT_EQ(authorization, message == "from a" ? "Bearer sk-first-key-000000" : "Bearer sk-second-key-11111");
}

TEST_F(OpenAINodeTest, ATypedKeyStaysInTheFlowAndReachesNeitherRecordNorLog)
{
    const std::string key = "sk-typed-into-the-node-42";
    server.Route("POST", "/chat/completions", FakeOpenAIServer::ApiError(401, "Incorrect API key provided: " + key));
    FlowHarness harness(BuiltinNodeTable(), nullptr);
    Logger::Instance().Initialize(harness.CacheDirectory(), LogLevelDebug, true);
    Logger::Instance().SetConsoleOutputForTesting(false);
    Flow& flow = ChatFlow(harness, "typed", key, "hello");

    EXPECT_FALSE(harness.Run(flow, 1)) << "the Failed node ends the run as failed";
    const std::string logPath = Logger::Instance().GetBaseLogPath();
    Logger::Instance().Shutdown();

    const std::string state = harness.LastStateJson(flow);
    EXPECT_EQ(state.find(key), std::string::npos) << state;
    EXPECT_NE(state.find("\"openai_api_key\": \"[REDACTED]\""), std::string::npos) << state;
    EXPECT_NE(state.find("Incorrect API key provided: [REDACTED]"), std::string::npos) << state;
    EXPECT_EQ(ReadAll(logPath).find(key), std::string::npos);
    EXPECT_NE(ReadAll(logPath).find("Incorrect API key provided"), std::string::npos);
    const std::unique_ptr<Flow> saved = Flow::LoadFromFile(flow.directory + "/flow.json");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->FindNode(2)->properties.at("ApiKey"), key) << "the node's own configuration stays";
    EXPECT_EQ(CountOccurrences(ReadAll(flow.directory + "/flow.json"), key), 1u) << "no output carries the key";
    ASSERT_EQ(saved->executionHistory.size(), 1u);
    EXPECT_EQ(saved->executionHistory[0].errorMessage.find(key), std::string::npos);
}

TEST_F(OpenAINodeTest, AStoppedRunEndsADownloadInFlight)
{
    FakeOpenAIServer::Reply stall;
    stall.stall = true;
    server.Route("GET", "/slow.png", stall);
    FlowHarness harness(BuiltinNodeTable(), nullptr);
    Flow& flow = harness.NewFlow("stop");
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "OpenAI_DownloadImage",
                    {{"ImageUrl", server.Root() + "/slow.png"}, {"SavePath", "x.png"}});
    harness.Exec(flow, 1, "Trigger", 2, "Execute");

    // The stalled server would hold it for good: the bound only guards against a hang.
    EXPECT_LT(RunStoppedAtFirstRequest(harness, flow, server), std::chrono::seconds(60));
    EXPECT_EQ(flow.FindNode(2)->properties.at("ErrorMessage"), "Download stopped: the run was asked to stop");
    EXPECT_FALSE(std::filesystem::exists(flow.directory + "/x.png"));
}

TEST_F(OpenAINodeTest, AStoppedRunEndsARequestInFlight)
{
    FakeOpenAIServer::Reply stall;
    stall.stall = true;
    server.Route("POST", "/images/generations", stall);
    FlowHarness harness(BuiltinNodeTable(), nullptr);
    Flow& flow = harness.NewFlow("stoprequest");
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "OpenAI_SetApiKey", {{"ApiKey", kKey}});
    harness.AddNode(flow, 3, "OpenAI_GenerateImage", {{"Prompt", "fox"}});
    harness.Exec(flow, 1, "Trigger", 2, "Execute");
    harness.Exec(flow, 2, "Success", 3, "Execute");

    // The stalled server would hold it for good: the bound only guards against a hang.
    EXPECT_LT(RunStoppedAtFirstRequest(harness, flow, server), std::chrono::seconds(60));
    EXPECT_EQ(flow.FindNode(3)->properties.at("ErrorMessage").rfind("OpenAI error: ", 0), 0u);
}

// A background request that fails ends the run as failed unless a "Failed" link takes the failure
// over, as the waiting requests do.
TEST_F(OpenAINodeTest, AFailedBackgroundRequestFailsTheRunUnlessTheFlowHandlesIt)
{
    for (const char* path : {"/chat/completions", "/completions", "/images/generations"})
        server.Route("POST", path, FakeOpenAIServer::ApiError(500, "The server had an error"));
    struct Case
    {
        const char* type;
        bool handled;
    };
    const Case cases[] = {
        {"OpenAI_ChatCompletionAsync", false}, {"OpenAI_CompletionAsync", false}, {"OpenAI_GenerateImageAsync", false},
        {"OpenAI_ChatCompletionAsync", true},  {"OpenAI_CompletionAsync", true},  {"OpenAI_GenerateImageAsync", true},
    };
    FlowHarness harness(BuiltinNodeTable(), nullptr);
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + (c.handled ? " with a Failed link" : " alone"));
        Flow& flow = harness.NewFlow("background" + std::to_string(++n));
        harness.AddNode(flow, 1, "ButtonEvent");
        harness.AddNode(flow, 2, "OpenAI_SetApiKey", {{"ApiKey", kKey}});
        harness.AddNode(flow, 3, "OpenAI_CreateConversation");
        harness.AddNode(flow, 4, "OpenAI_AddUserMessage", {{"Message", "Hi"}});
        harness.AddNode(flow, 5, c.type, {{"Prompt", "a fox"}});
        harness.AddNode(flow, 6, "SessionStateSet", {{"Key", "handled"}, {"Value", "yes"}});
        harness.Exec(flow, 1, "Trigger", 2, "Execute");
        harness.Exec(flow, 2, "Success", 3, "Execute");
        harness.Exec(flow, 3, "Success", 4, "Execute");
        harness.Exec(flow, 4, "Success", 5, "Execute");
        harness.Data(flow, 3, "ConversationId", 4, "ConversationId");
        harness.Data(flow, 3, "ConversationId", 5, "Conversation");
        if (c.handled)
            harness.Exec(flow, 5, "Failed", 6, "In");

        const bool succeeded = harness.Run(flow, 1);
        const std::string error = flow.FindNode(5)->properties.at("ErrorMessage");
        EXPECT_EQ(error.rfind("OpenAI error: ", 0), 0u) << error;
        EXPECT_NE(error.find("The server had an error"), std::string::npos) << error;
        if (c.handled)
        {
            EXPECT_TRUE(succeeded) << harness.executor.GetLastError();
            EXPECT_EQ(harness.executor.GetSessionState().GetText("handled"), "yes");
        }
        else
        {
            EXPECT_FALSE(succeeded);
            EXPECT_EQ(harness.executor.GetLastError(), std::string(c.type) + ": " + error);
            const std::string state = harness.LastStateJson(flow);
            EXPECT_NE(state.find("The server had an error"), std::string::npos) << state;
        }
        harness.executor.GetSessionState().Remove("handled");
    }
}

// A password written into a proxy address stays in the node that was given it: never in the
// record, the history, the log or the outputs saved with the flow, however short it is and
// whether or not the address has its scheme.
TEST_F(OpenAINodeTest, AProxyPasswordReachesNeitherRecordNorLog)
{
    struct Case
    {
        std::string password;
        std::string address; // a proxy that refuses: the request fails through it
    };
    const Case cases[] = {
        {"Long-Proxy-Pass-0042", "http://proxyuser:Long-Proxy-Pass-0042@127.0.0.1:1"},
        {"Zq9", "http://proxyuser:Zq9@127.0.0.1:1"},
        {"Bare-Proxy-Pass-0042", "proxyuser:Bare-Proxy-Pass-0042@127.0.0.1:1"},
        {"Zq8", "proxyuser:Zq8@127.0.0.1:1"},
    };
    FlowHarness harness(BuiltinNodeTable(), nullptr);
    Logger::Instance().Initialize(harness.CacheDirectory(), LogLevelDebug, true);
    Logger::Instance().SetConsoleOutputForTesting(false);
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        const std::string config = json{{"http", c.address}}.dump();
        Flow& flow = harness.NewFlow("proxy" + std::to_string(++n));
        harness.AddNode(flow, 1, "ButtonEvent");
        harness.AddNode(flow, 2, "OpenAI_SetProxy", {{"ProxyConfig", config}});
        harness.AddNode(flow, 3, "OpenAI_SetApiKey", {{"ApiKey", kKey}});
        harness.AddNode(flow, 4, "OpenAI_CreateConversation");
        harness.AddNode(flow, 5, "OpenAI_AddUserMessage", {{"Message", "hello"}});
        // A text that writes the address out whole is redacted by its form; a bare one is not
        // written (in free text that form would be a guess).
        const bool scheme = c.address.find("://") != std::string::npos;
        harness.AddNode(flow, 6, "Console");
        harness.AddNode(flow, 8, "Value", {{"Value", "going through " + (scheme ? c.address : "the proxy")}});
        harness.Data(flow, 8, "Output", 6, "Text");
        harness.AddNode(flow, 7, "OpenAI_ChatCompletion");
        harness.Exec(flow, 1, "Trigger", 2, "Execute");
        harness.Exec(flow, 2, "Success", 3, "Execute");
        harness.Exec(flow, 3, "Success", 4, "Execute");
        harness.Exec(flow, 4, "Success", 5, "Execute");
        harness.Exec(flow, 5, "Success", 6, "In");
        harness.Exec(flow, 6, "Out", 7, "Execute");
        harness.Data(flow, 4, "ConversationId", 5, "ConversationId");
        harness.Data(flow, 4, "ConversationId", 7, "Conversation");

        EXPECT_FALSE(harness.Run(flow, 1));
        EXPECT_EQ(flow.FindNode(7)->properties.at("ErrorMessage").rfind("OpenAI error: ", 0), 0u);
        EXPECT_EQ(server.RequestCount(), 0u) << "the request went to the proxy";

        const std::string state = harness.LastStateJson(flow);
        EXPECT_EQ(state.find(c.password), std::string::npos) << state;
        EXPECT_NE(state.find("proxyuser:[REDACTED]@127.0.0.1:1"), std::string::npos) << state;
        const std::string saved = ReadAll(flow.directory + "/flow.json");
        EXPECT_EQ(CountOccurrences(saved, c.password), scheme ? 2u : 1u) << "only the properties typed into nodes";
        const std::unique_ptr<Flow> reloaded = Flow::LoadFromFile(flow.directory + "/flow.json");
        ASSERT_TRUE(reloaded);
        EXPECT_EQ(reloaded->FindNode(2)->properties.at("ProxyConfig"), config);
        ASSERT_FALSE(reloaded->executionHistory.empty());
        EXPECT_EQ(reloaded->executionHistory.back().errorMessage.find(c.password), std::string::npos);
    }
    const std::string logPath = Logger::Instance().GetBaseLogPath();
    Logger::Instance().Shutdown();
    const std::string log = ReadAll(logPath);
    EXPECT_NE(log.find("going through"), std::string::npos);
    for (const Case& c : cases)
        EXPECT_EQ(log.find(c.password), std::string::npos) << c.password << "\n" << log;
}
