#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
#include "support/engine/RunSucceeded.h"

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
    RunOutcome okA;
    RunOutcome okB;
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
    EXPECT_TRUE(Succeeded(okA));
    EXPECT_TRUE(Succeeded(okB));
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

        const RunOutcome outcome = harness.Run(flow, 1);
        const std::string error = flow.FindNode(5)->properties.at("ErrorMessage");
        EXPECT_EQ(error.rfind("OpenAI error: ", 0), 0u) << error;
        EXPECT_NE(error.find("The server had an error"), std::string::npos) << error;
        if (c.handled)
        {
            EXPECT_TRUE(outcome) << outcome.error;
            EXPECT_EQ(harness.executor.GetSessionState().GetText("handled"), "yes");
        }
        else
        {
            EXPECT_FALSE(outcome);
            EXPECT_EQ(outcome.error, std::string(c.type) + ": " + error);
            const std::string state = harness.LastStateJson(flow);
            EXPECT_NE(state.find("The server had an error"), std::string::npos) << state;
        }
        harness.executor.GetSessionState().Remove("handled");
    }
}

// A chat the API refuses with 429 goes on along "Failed": the run ends as its flow decides, and
// the record and the history still say the chat failed and why.
TEST_F(OpenAINodeTest, ARefusedChatTheFlowHandlesIsRecordedAsAFailedNode)
{
    server.Route("POST", "/chat/completions", FakeOpenAIServer::ApiError(429, "Slow down"));
    FlowHarness harness(BuiltinNodeTable(), nullptr);
    Flow& flow = ChatFlow(harness, "ratelimited", kKey, "Hi");
    // The Failed path sets a value instead of failing the run.
    flow.FindNode(6)->type = "SessionStateSet";
    flow.FindNode(6)->properties = {{"Key", "handled"}, {"Value", "yes"}};
    flow.links.pop_back(); // ErrorMessage -> Reason

    ASSERT_TRUE(Succeeded(harness.Run(flow, 1)));
    EXPECT_EQ(harness.executor.GetSessionState().GetText("handled"), "yes");
    const json state = json::parse(harness.LastStateJson(flow));
    bool recorded = false;
    for (const json& entry : state["executionLog"])
    {
        if (entry["nodeId"] != 5)
            continue;
        recorded = true;
        EXPECT_FALSE(entry["success"].get<bool>()) << entry.dump();
        EXPECT_EQ(entry.value("errorMessage", "").rfind("OpenAI_ChatCompletion: Rate limited: ", 0), 0u)
            << entry.dump();
    }
    EXPECT_TRUE(recorded) << state.dump();
    ASSERT_EQ(flow.executionHistory.size(), 1u);
    EXPECT_TRUE(flow.executionHistory[0].success);
    EXPECT_NE(flow.executionHistory[0].errorMessage.find("Rate limited: "), std::string::npos);
}

// The conversation nodes that read or create a conversation fail the run when they cannot, with
// a text that says why.
TEST_F(OpenAINodeTest, AConversationNodeThatFailsFailsTheRunWithItsReason)
{
    struct Case
    {
        const char* type;
        std::map<std::string, std::string> properties;
        std::string error; // a prefix of the run's error
    };
    const Case cases[] = {
        {"OpenAI_GetLastResponse", {}, "OpenAI_GetLastResponse: Conversation ID is empty"},
        {"OpenAI_GetLastResponse",
         {{"ConversationId", "conv_none"}},
         "OpenAI_GetLastResponse: Conversation not found: conv_none"},
        {"OpenAI_ExportConversation",
         {{"ConversationId", "conv_none"}},
         "OpenAI_ExportConversation: Conversation not found: conv_none"},
        {"OpenAI_CreateConversation",
         {{"SystemData", std::string(1048577, 's')}},
         "OpenAI_CreateConversation: SystemData validation failed: "},
    };
    FlowHarness harness(BuiltinNodeTable(), nullptr);
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        Flow& flow = harness.NewFlow("conversation" + std::to_string(++n));
        harness.AddNode(flow, 1, "ButtonEvent");
        harness.AddNode(flow, 2, c.type, c.properties);
        harness.AddNode(flow, 3, "SessionStateSet", {{"Key", "after"}, {"Value", "yes"}});
        harness.Exec(flow, 1, "Trigger", 2, "Execute");
        harness.Exec(flow, 2, "Success", 3, "In");

        const RunOutcome outcome = harness.Run(flow, 1);
        EXPECT_FALSE(outcome);
        EXPECT_EQ(outcome.error.rfind(c.error, 0), 0u) << outcome.error;
        EXPECT_FALSE(harness.executor.GetSessionState().Contains("after"));
        const json state = json::parse(harness.LastStateJson(flow));
        ASSERT_EQ(state["executionLog"].size(), 2u) << state.dump();
        EXPECT_FALSE(state["executionLog"][1]["success"].get<bool>());
        EXPECT_EQ(state["executionLog"][1].value("errorMessage", "").rfind(c.error, 0), 0u);
        ASSERT_EQ(flow.executionHistory.size(), 1u);
        EXPECT_FALSE(flow.executionHistory[0].success);
        EXPECT_EQ(flow.executionHistory[0].errorMessage.rfind(c.error, 0), 0u);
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

        // The loopback root is reached directly, past the proxy; nothing answers its route.
        server.ClearRequests();
        EXPECT_FALSE(harness.Run(flow, 1));
        EXPECT_EQ(flow.FindNode(7)->properties.at("ErrorMessage").rfind("OpenAI error: ", 0), 0u);
        EXPECT_EQ(server.RequestCount(), 1u) << "the request went to the proxy";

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

// Speech audio lives in the cache only as long as the run that made it, saved or not; what runs
// could not remove (nodes run outside a run, a killed program) is bounded in age and size.
TEST_F(OpenAINodeTest, SpeechLastsAsLongAsTheRunThatMadeIt)
{
    namespace fs = std::filesystem;
    const std::string audio(5000, 'a');
    server.Route("POST", "/audio/speech", FakeOpenAIServer::Binary(audio, "audio/mpeg"));
    FlowHarness harness(BuiltinNodeTable(), nullptr);
    Flow& flow = harness.NewFlow("speech");
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "OpenAI_SetApiKey", {{"ApiKey", kKey}});
    harness.AddNode(flow, 3, "OpenAI_CreateSpeech", {{"Input", "Saved"}});
    harness.AddNode(flow, 4, "OpenAI_SaveSpeechToFile", {{"FilePath", "hello.mp3"}});
    harness.AddNode(flow, 5, "OpenAI_CreateSpeech", {{"Input", "Never saved"}});
    harness.Exec(flow, 1, "Trigger", 2, "Execute");
    harness.Exec(flow, 2, "Success", 3, "Execute");
    harness.Exec(flow, 3, "Success", 4, "Execute");
    harness.Exec(flow, 4, "Success", 5, "Execute");
    harness.Data(flow, 3, "AudioData", 4, "AudioData");
    ASSERT_TRUE(harness.Run(flow, 1)) << flow.FindNode(4)->properties["ErrorMessage"];
    EXPECT_EQ(ReadAll(flow.directory + "/hello.mp3"), audio);
    const fs::path speech = fs::path(harness.CacheDirectory()) / "openai_speech";
    EXPECT_TRUE(fs::is_empty(speech)) << "both speeches went with the run";

    // Left behind: a day-old file and five recent full-size ones, newest last.
    const fs::path left = dir / "cache" / "openai_speech";
    fs::create_directories(left);
    const auto now = fs::file_time_type::clock::now();
    const auto leave = [&](const std::string& name, fs::file_time_type written) {
        const fs::path file = dir.WriteFile("cache/openai_speech/" + name, "");
        fs::resize_file(file, 26214400); // sparse: costs no disk
        fs::last_write_time(file, written);
    };
    leave("speech_old.audio", now - std::chrono::hours(25));
    for (int i = 0; i < 5; ++i)
        leave("speech_recent" + std::to_string(i) + ".audio", now - std::chrono::minutes(10 - i));
    const NodeProbeResult made = Run("OpenAI_CreateSpeech", {{"Input", "Outside a run"}});
    ASSERT_TRUE(made.returned) << made.outputs.at("ErrorMessage");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(left))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {made.outputs.at("AudioData"), "speech_recent2.audio",
                                               "speech_recent3.audio", "speech_recent4.audio"};
    std::vector<std::string> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(names, sortedExpected);
}
