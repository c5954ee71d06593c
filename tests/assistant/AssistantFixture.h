#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/OpenAIManager.h"
#include "nodes/BuiltinNodes.h"
#include "support/FakeOpenAIServer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/engine/FlowHarness.h"

// A manager wired to a real run host over a temporary flows directory (with every built-in node
// type) and to the stand-in OpenAI API on 127.0.0.1.
class AssistantFixture : public ::testing::Test
{
protected:
    static constexpr const char* kKey = "sk-test-7f3a9c1e5b2d-assistant-key";

    AssistantFixture() : harness(BuiltinNodeTable(), nullptr)
    {
        manager.SetApiRoot(server.Root());
        manager.SetWorkflowCallbacks([this] { return &harness.runHost; }, [this] { return &harness.registry; });
    }

    std::filesystem::path Flows() const { return harness.FlowsDirectory(); }

    // flows/<id>/flow.json: an OpenAI-triggered node whose "Input" a Save To Text File node writes to
    // `file` in the flow's directory.
    void WriteFileWritingFlow(const std::string& id, const std::string& file = "out.txt")
    {
        const nlohmann::json flow = {
            {"name", id},
            {"nodes",
             {{{"id", 1}, {"type", "OpenAITriggered"}, {"position", {{"x", 0.0}, {"y", 0.0}}}},
              {{"id", 2},
               {"type", "SaveToTextFile"},
               {"position", {{"x", 200.0}, {"y", 0.0}}},
               {"properties", {{"Filename", file}}}}}},
            {"links",
             {{{"id", 1}, {"fromNode", 1}, {"fromPin", "exec_out_Trigger"}, {"toNode", 2}, {"toPin", "exec_in_In"}},
              {{"id", 2}, {"fromNode", 1}, {"fromPin", "Input"}, {"toNode", 2}, {"toPin", "Content"}}}}};
        std::filesystem::create_directories(Flows() / id);
        std::ofstream(Flows() / id / "flow.json") << flow.dump(4);
    }

    // Analyses the flow and offers it to the model under its default name.
    WorkflowFunctionConfig Offer(const std::string& id, bool enabled = true)
    {
        WorkflowFunctionConfig config;
        EXPECT_TRUE(manager.AnalyzeWorkflow(id, config)) << id;
        config.enabled = enabled;
        EXPECT_TRUE(manager.RegisterWorkflowFunction(config)) << id;
        return config;
    }

    void Start()
    {
        manager.SetApiKey(kKey);
        manager.SetEnabled(true);
        ASSERT_TRUE(WaitFor([&] { return manager.GetStatus() == OpenAIStatus::Ready; })) << manager.GetLastError();
    }

    static bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Waits until the conversation holds `count` messages and no turn runs.
    bool WaitForMessages(const std::string& id, size_t count)
    {
        return WaitFor([&] { return manager.GetConversationMessages(id).size() >= count && !manager.IsProcessing(); });
    }

    static FakeOpenAIServer::Reply TextReply(const std::string& text)
    {
        return FakeOpenAIServer::Json(
            nlohmann::json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}}}}}
                .dump());
    }

    static FakeOpenAIServer::Reply FunctionCallReply(const std::string& name, const std::string& arguments)
    {
        const nlohmann::json message = {
            {"role", "assistant"}, {"content", nullptr}, {"function_call", {{"name", name}, {"arguments", arguments}}}};
        return FakeOpenAIServer::Json(nlohmann::json{{"choices", {{{"index", 0}, {"message", message}}}}}.dump());
    }

    // Answers the chat requests with the replies in order; the last one repeats.
    void ScriptChat(std::vector<FakeOpenAIServer::Reply> replies)
    {
        auto next = std::make_shared<std::atomic<size_t>>(0);
        server.Route("POST", "/chat/completions", [replies, next](const FakeOpenAIServer::Request&) {
            const size_t at = next->fetch_add(1);
            return replies[std::min(at, replies.size() - 1)];
        });
    }

    std::vector<nlohmann::json> ChatRequestBodies() const
    {
        std::vector<nlohmann::json> bodies;
        for (const FakeOpenAIServer::Request& request : server.Requests())
            if (request.path == "/v1/chat/completions")
                bodies.push_back(nlohmann::json::parse(request.body));
        return bodies;
    }

    LogCapture log;
    FakeOpenAIServer server;
    FlowHarness harness;
    // Declared last: destroyed first, so its worker ends before the run host and the server go.
    OpenAIManager manager;
};
