#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TriggerTestSupport.h"
#include "core/PathManager.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttp.h"
#include "triggers/MCPServer.h"

using nlohmann::json;

namespace
{
// The service on a free port over a temporary flows directory, with an "open flow" the test sets.
class MCPServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Probe.Register(m_Harness.registry);
        m_Server.SetRunHost(&m_Harness.runHost);
        m_Port = FreeLoopbackPort();
        const Status started = m_Server.Start(m_Port);
        ASSERT_TRUE(started) << started.Error();
    }

    void SetOpenFlow(std::shared_ptr<Flow> flow) { m_Harness.runHost.SetOpenFlow(std::move(flow)); }

    // A flow saved as <flows>/<id>/flow.json whose MCPTriggered node leads to a Probe.
    void SaveMcpFlow(const std::string& id, const std::map<std::string, std::string>& probe = {})
    {
        SaveFlowTo(*MakeEventFlow(m_Harness, id, "MCPTriggered", probe),
                   std::filesystem::path(m_Harness.FlowsDirectory()) / id);
    }

    LogCapture m_Log;
    FlowHarness m_Harness;
    ProbeRecorder m_Probe;
    MCPServer m_Server; // after the run host it uses, so it stops first
    int m_Port = 0;
};

TEST_F(MCPServerTest, TriggerWorkflowByIdRunsFlowsOfTheFlowsDirectoryOnly)
{
    SaveMcpFlow("good");
    SaveMcpFlow("failing", {{"Fail", "boom"}});
    // One plain path element, as every other way of starting a flow by id accepts it.
    SaveMcpFlow("back\\slash");
    SaveFlowTo(*MakeEventFlow(m_Harness, "plain", "ButtonEvent"),
               std::filesystem::path(m_Harness.FlowsDirectory()) / "plain");
    std::filesystem::create_directories(std::filesystem::path(m_Harness.FlowsDirectory()) / "emptydir");
    // Flows an id must never reach: beside the flows directory, below one of its flows, elsewhere.
    const std::filesystem::path root = m_Harness.m_Dir.Path();
    SaveFlowTo(*MakeEventFlow(m_Harness, "outside", "MCPTriggered"), root);
    SaveFlowTo(*MakeEventFlow(m_Harness, "nested", "MCPTriggered"),
               std::filesystem::path(m_Harness.FlowsDirectory()) / "a" / "b");
    SaveFlowTo(*MakeEventFlow(m_Harness, "absolute", "MCPTriggered"), root / "elsewhere");

    struct Case
    {
        std::string id;
        bool isError;
        std::string text;
        size_t runs; // Probe runs in total after the call
    };
    const Case cases[] = {
        {"good", false, "Successfully triggered workflow: good", 1},
        {"failing", true, "Error triggering workflow: Probe: boom", 2},
        {"plain", true, "Error: Workflow 'plain' does not have an MCP Triggered event node", 2},
        {"missing", true, "Error: Workflow not found: missing", 2},
        {"emptydir", true, "Error: Workflow not found: emptydir", 2},
        {"..", true, "Error: Workflow not found: ..", 2},
        {".", true, "Error: Workflow not found: .", 2},
        {"a/b", true, "Error: Workflow not found: a/b", 2},
        {(root / "elsewhere").string(), true, "Error: Workflow not found: " + (root / "elsewhere").string(), 2},
        {"", true, "Error: Workflow not found: ", 2},
        {"back\\slash", false, "Successfully triggered workflow: back\\slash", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("workflow_id \"" + c.id + "\"");
        const json result = CallTool(m_Port, "trigger_workflow_by_id", {{"workflow_id", c.id}});
        EXPECT_EQ(result.value("isError", !c.isError), c.isError);
        EXPECT_EQ(ResultText(result), c.text);
        EXPECT_EQ(m_Probe.Runs().size(), c.runs);
    }
    // The run wrote its record where the flow was loaded from.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(m_Harness.FlowsDirectory()) / "good" / "records"));
    EXPECT_FALSE(std::filesystem::exists(root / "records"));

    struct ArgumentCase
    {
        json arguments; // null: none sent
        std::string text;
    };
    const ArgumentCase argumentCases[] = {
        {nullptr, "Missing 'workflow_id' parameter"},
        {json::object(), "Missing 'workflow_id' parameter"},
        {json::array({"good"}), "Missing 'workflow_id' parameter"},
        {{{"workflow_id", 42}}, "type must be string, but is number"},
    };
    for (const ArgumentCase& c : argumentCases)
    {
        SCOPED_TRACE(c.arguments.dump());
        const json result = CallTool(m_Port, "trigger_workflow_by_id", c.arguments);
        EXPECT_EQ(result.value("isError", false), true);
        EXPECT_EQ(ResultText(result), c.text);
    }
}

// A flow brings node types in its own nodes directory; a run by id has them, as a headless run
// does, and they stay the flow's own: the registry the editor's palette shows does not gain them.
TEST_F(MCPServerTest, TriggerWorkflowByIdLoadsTheFlowsOwnNodeTypes)
{
    const std::filesystem::path directory = std::filesystem::path(m_Harness.FlowsDirectory()) / "own";
    std::shared_ptr<Flow> flow = MakeEventFlow(m_Harness, "own", "MCPTriggered");
    flow->AddNode({3, "OwnStep", 0, 0, {}});
    flow->AddLink({5, 2, "exec_out_Out", 3, "exec_in_In"});
    SaveFlowTo(*flow, directory);
    std::filesystem::create_directories(directory / "nodes");
    std::ofstream(directory / "nodes" / "OwnStep.yaml")
        << "type: OwnStep\nname: Own Step\ncategory: Own\n"
           "executionInputs:\n  - name: In\nexecutionOutputs:\n  - name: Out\n";

    const json result = CallTool(m_Port, "trigger_workflow_by_id", {{"workflow_id", "own"}});
    EXPECT_FALSE(result.value("isError", true)) << result.dump();
    EXPECT_EQ(ResultText(result), "Successfully triggered workflow: own");
    EXPECT_EQ(m_Harness.registry.GetNodeDefinition("OwnStep"), nullptr);
}

// Calls one after another run the flow as its file holds it at each call, whoever changed the file
// in between (the editor, another program), and every call leaves its record and history entry.
TEST_F(MCPServerTest, TriggerWorkflowByIdRunsTheFlowAsItsFileIsNowAndKeepsEveryRun)
{
    const std::filesystem::path directory = std::filesystem::path(m_Harness.FlowsDirectory()) / "often";
    const std::string file = (directory / "flow.json").string();
    SaveMcpFlow("often");
    const auto call = [&] { return CallTool(m_Port, "trigger_workflow_by_id", {{"workflow_id", "often"}}); };
    // The probe's Fail property as the file holds it, written as the editor saves.
    const auto editProbe = [&](const std::string& fail) {
        std::unique_ptr<Flow> flow = Flow::LoadFromFile(file);
        ASSERT_NE(flow, nullptr);
        if (fail.empty())
            flow->FindNode(2)->properties.erase("Fail");
        else
            flow->FindNode(2)->properties["Fail"] = fail;
        ASSERT_TRUE(Flow::SaveToFile(flow.get(), file));
    };

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ResultText(call()), "Successfully triggered workflow: often");
    editProbe("edited");
    EXPECT_EQ(ResultText(call()), "Error triggering workflow: Probe: edited");
    // Another program replaces the file with the same bytes but one: same size, same second.
    {
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find("\"edited\"");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 8, "\"editeD\"");
        std::ofstream(file + ".other", std::ios::binary) << text;
        std::filesystem::rename(file + ".other", file);
    }
    EXPECT_EQ(ResultText(call()), "Error triggering workflow: Probe: editeD");
    editProbe("");
    EXPECT_EQ(ResultText(call()), "Successfully triggered workflow: often");
    EXPECT_EQ(ResultText(call()), "Successfully triggered workflow: often");

    const std::unique_ptr<Flow> saved = Flow::LoadFromFile(file);
    ASSERT_NE(saved, nullptr);
    std::vector<bool> outcomes;
    for (const ExecutionHistoryEntry& entry : saved->executionHistory)
        outcomes.push_back(entry.success);
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true, true, false, false, true, true}));
    EXPECT_EQ(m_Harness.RecordDirectories(*saved).size(), 7u);
    for (const std::filesystem::path& record : m_Harness.RecordDirectories(*saved))
        EXPECT_TRUE(std::filesystem::is_regular_file(record / "state.json")) << record;
    EXPECT_EQ(m_Probe.Runs().size(), 7u);
}

TEST_F(MCPServerTest, TriggerWorkflowRunsTheOpenFlowFromItsFirstMcpTriggeredNode)
{
    EXPECT_EQ(ResultText(CallTool(m_Port, "trigger_workflow", nullptr)), "Error: No active workflow");

    SetOpenFlow(MakeEventFlow(m_Harness, "buttons", "ButtonEvent"));
    const json noNode = CallTool(m_Port, "trigger_workflow", json::object());
    EXPECT_TRUE(noNode.value("isError", false));
    EXPECT_EQ(ResultText(noNode), "Error: Active workflow does not have an MCP Triggered event node");

    // Two MCPTriggered nodes: the first in node order (id 1, leading to Probe 2) starts the run;
    // the second (id 0, leading to Probe 3) does not.
    std::shared_ptr<Flow> flow = MakeEventFlow(m_Harness, "open", "MCPTriggered");
    flow->AddNode({0, "MCPTriggered", 0, 0, {}});
    flow->AddNode({3, "Probe", 0, 0, {}});
    flow->AddLink({2, 0, "exec_out_Trigger", 3, "exec_in_In"});
    SetOpenFlow(flow);
    const json ran = CallTool(m_Port, "trigger_workflow", nullptr);
    EXPECT_FALSE(ran.value("isError", true));
    EXPECT_EQ(ResultText(ran), "Successfully triggered workflow: open");
    ASSERT_EQ(m_Probe.Runs().size(), 1u);
    EXPECT_EQ(m_Probe.Runs()[0].nodeId, 2);

    SetOpenFlow(MakeEventFlow(m_Harness, "broken", "MCPTriggered", {{"Fail", "no luck"}}));
    const json failed = CallTool(m_Port, "trigger_workflow", nullptr);
    EXPECT_TRUE(failed.value("isError", false));
    EXPECT_EQ(ResultText(failed), "Error triggering workflow: Probe: no luck");
}

TEST_F(MCPServerTest, ToolsWithoutProvidersSaySo)
{
    MCPServer bare;
    const int port = FreeLoopbackPort();
    ASSERT_TRUE(bare.Start(port));
    for (const char* tool : {"trigger_workflow", "trigger_workflow_by_id"})
    {
        const json result = CallTool(port, tool, {{"workflow_id", "good"}});
        EXPECT_TRUE(result.value("isError", false)) << tool;
        EXPECT_EQ(ResultText(result), "MCP Server callbacks not initialized") << tool;
    }
}

TEST_F(MCPServerTest, StartRefusesPortsItCannotListenOn)
{
    MCPServer other;
    for (int port : {0, 70000, -1, m_Port})
    {
        SCOPED_TRACE(port);
        const std::string error = "Port " + std::to_string(port) + " is not available";
        const Status started = other.Start(port);
        EXPECT_FALSE(started);
        EXPECT_EQ(started.Error(), error);
        EXPECT_EQ(other.GetStatus(), MCPServerStatus::Error);
        EXPECT_EQ(other.GetStateError(), error);
        EXPECT_EQ(other.GetStatusText(), "Error: " + error);
        EXPECT_TRUE(other.GetToolNames().empty());
    }
    other.Stop();
    EXPECT_EQ(other.GetStatusText(), "Stopped");
    m_Log.Clear();
    other.Stop();
    EXPECT_NE(m_Log.Text().find("MCP Server Stop ignored; already stopped or stopping"), std::string::npos);
}

TEST_F(MCPServerTest, RunningServiceRefusesASecondStartAndRestartsOnItsPort)
{
    EXPECT_EQ(m_Server.GetToolNames(), (std::vector<std::string>{"trigger_workflow", "trigger_workflow_by_id"}));
    const Status second = m_Server.Start(m_Port);
    EXPECT_FALSE(second);
    EXPECT_EQ(second.Error(), "MCP Server is already running or starting");
    EXPECT_NE(m_Log.Text().find("MCP Server is already running or starting"), std::string::npos);
    EXPECT_EQ(m_Server.GetStatusText(), "Running");

    // Connections of the first server are still in TIME_WAIT when the second binds the port.
    SaveMcpFlow("good");
    EXPECT_FALSE(CallTool(m_Port, "trigger_workflow_by_id", {{"workflow_id", "good"}}).value("isError", true));
    const Status restarted = m_Server.Restart(m_Port);
    EXPECT_TRUE(restarted) << restarted.Error();
    EXPECT_EQ(m_Server.GetStatusText(), "Running");
    EXPECT_EQ(m_Server.GetPort(), m_Port);
    EXPECT_FALSE(CallTool(m_Port, "trigger_workflow_by_id", {{"workflow_id", "good"}}).value("isError", true));

    m_Server.Stop();
    EXPECT_EQ(m_Server.GetStatusText(), "Stopped");
    EXPECT_TRUE(m_Server.GetToolNames().empty());
    EXPECT_EQ(PostOnce(m_Port, "/mcp", "{}").status, 0) << "the endpoint still answers";
}

// Tool calls are served one at a time. Stop waits for the call that runs a flow, and the call
// that waits for its turn meanwhile is still answered: stopping lets go of the service lock while
// it waits for the requests in progress, so neither waits for the other.
TEST_F(MCPServerTest, CallsAreServedOneAtATimeAndStopWaitsForThem)
{
    SaveMcpFlow("gated", {{"Gate", "yes"}});
    m_Probe.CloseGate();
    const auto call = [this] { return CallTool(m_Port, "trigger_workflow_by_id", {{"workflow_id", "gated"}}); };
    auto first = std::async(std::launch::async, call);
    ASSERT_TRUE(m_Probe.WaitForRuns(1));
    // Stop queues for the service lock first (waiting for the running call), then a second call
    // queues behind it; the lock goes to them in that order.
    std::thread stopper([this] { m_Server.Stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto second = std::async(std::launch::async, call);
    for (int i = 0; i < 6000 && m_Log.Count("MCP tool 'trigger_workflow_by_id' invoked") < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_Log.Count("MCP tool 'trigger_workflow_by_id' invoked"), 2u);
    EXPECT_EQ(m_Probe.Runs().size(), 1u) << "two calls ran at once";
    m_Probe.OpenGate();

    const json firstResult = first.get();
    const json secondResult = second.get();
    stopper.join();
    EXPECT_EQ(ResultText(firstResult), "Successfully triggered workflow: gated");
    EXPECT_EQ(ResultText(secondResult), "Successfully triggered workflow: gated");
    EXPECT_EQ(m_Probe.Runs().size(), 2u);
    EXPECT_EQ(m_Probe.MostAtOnce(), 1);
    EXPECT_EQ(m_Server.GetStatusText(), "Stopped");
}

// Tool calls waiting for their turn behind a run that does not end do not take every HTTP worker:
// the server still answers a ping.
TEST_F(MCPServerTest, CallsWaitingForTheirTurnDoNotStarveTheServer)
{
    SaveMcpFlow("stuck", {{"Gate", "yes"}});
    m_Probe.CloseGate();
    const auto call = [this] { return CallTool(m_Port, "trigger_workflow_by_id", {{"workflow_id", "stuck"}}); };
    std::vector<std::future<json>> calls;
    calls.push_back(std::async(std::launch::async, call));
    ASSERT_TRUE(m_Probe.WaitForRuns(1));
    const size_t waiting = std::max<size_t>(16, std::thread::hardware_concurrency() + 4);
    for (size_t i = 0; i < waiting; ++i)
        calls.push_back(std::async(std::launch::async, call));
    for (int i = 0; i < 6000 && m_Log.Count("MCP tool 'trigger_workflow_by_id' invoked") < waiting + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_Log.Count("MCP tool 'trigger_workflow_by_id' invoked"), waiting + 1);

    LoopbackConnection ping(m_Port);
    ASSERT_TRUE(ping.Send("POST /mcp HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\n"
                          R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
    const HttpReply pong = ping.ReadReply(std::chrono::seconds(60));
    m_Probe.OpenGate();
    EXPECT_EQ(pong.status, 200);
    EXPECT_EQ(pong.body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
    for (auto& result : calls)
        EXPECT_EQ(ResultText(result.get()), "Successfully triggered workflow: stuck");
    EXPECT_EQ(m_Probe.MostAtOnce(), 1);
}
} // namespace
