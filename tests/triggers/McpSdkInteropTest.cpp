#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "NodePeers.h"
#include "TriggerTestSupport.h"
#include "core/PathManager.h"
#include "support/LoopbackHttp.h"
#include "triggers/MCPServer.h"

using nlohmann::json;

// The official MCP TypeScript SDK's client, unmodified, against the service: it connects, lists the
// two tools and runs flows of the flows directory, a failed run coming back with "isError" true.
TEST(McpSdkInteropTest, TheSdkClientListsTheToolsAndRunsFlows)
{
    const std::string node = FindNodeExecutable();
    if (node.empty())
        GTEST_SKIP() << "node is not installed (scripts/setup-deps.sh installs it)";

    FlowHarness harness;
    ProbeRecorder probe;
    probe.Register(harness.registry);
    const std::filesystem::path flows = harness.FlowsDirectory();
    SaveFlowTo(*MakeEventFlow(harness, "hello", "MCPTriggered"), flows / "hello");
    SaveFlowTo(*MakeEventFlow(harness, "broken", "MCPTriggered", {{"Fail", "no luck"}}), flows / "broken");
    MCPServer server;
    server.SetRunHost(&harness.runHost);
    const int port = FreeLoopbackPort();
    ASSERT_TRUE(server.Start(port)) << server.GetLastError();

    const ProcessResult client =
        RunNodeScript(node, "mcp_sdk_client.cjs",
                      {"http://127.0.0.1:" + std::to_string(port) + "/mcp", "hello", "broken", "nowhere"});
    ASSERT_EQ(client.exitCode, 0) << "the SDK client failed (scripts/setup-deps.sh installs it into tests/npm): "
                                  << client.err;
    const json seen = json::parse(client.out);

    EXPECT_EQ(seen["serverVersion"], json({{"name", "VESK MCP Server"}, {"version", "1.0.0"}}));
    EXPECT_EQ(seen["protocolVersion"], "2025-11-25");
    ASSERT_EQ(seen["tools"].size(), 2u);
    EXPECT_EQ(seen["tools"][0]["name"], "trigger_workflow");
    EXPECT_EQ(seen["tools"][1]["name"], "trigger_workflow_by_id");
    EXPECT_EQ(seen["tools"][1]["inputSchema"]["required"], json::array({"workflow_id"}));

    const json& calls = seen["calls"];
    EXPECT_EQ(calls["hello"]["isError"], false);
    EXPECT_EQ(calls["hello"]["content"],
              json::parse(R"([{"type":"text","text":"Successfully triggered workflow: hello"}])"));
    EXPECT_EQ(calls["broken"]["isError"], true);
    EXPECT_EQ(calls["broken"]["content"][0]["text"], "Error triggering workflow: Probe: no luck");
    EXPECT_EQ(calls["nowhere"]["isError"], true);
    EXPECT_EQ(calls["nowhere"]["content"][0]["text"], "Error: Workflow not found: nowhere");
    EXPECT_EQ(seen["ping"], json::object());
    EXPECT_EQ(probe.Runs().size(), 2u);
}
