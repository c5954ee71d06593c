/*
 * Checks MCPServer against a real SDK client running in Node. Each test saves flows to disk, gives
 * the server its run host, starts it on a free loopback port and runs a script with the endpoint's
 * URL and the flow names to call. The script prints what it saw as JSON, which the test parses and
 * compares; the first test also counts the runs the probe recorded. Both are skipped when Node is
 * not found.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
    // The "Fail" text makes the probe fail, and it comes back to the client as "Probe: no luck".
    SaveFlowTo(*MakeEventFlow(harness, "broken", "MCPTriggered", {{"Fail", "no luck"}}), flows / "broken");
    MCPServer server;
    server.SetRunHost(&harness.runHost);
    const int port = FreeLoopbackPort();
    const Status started = server.Start(port);
    ASSERT_TRUE(started) << started.Error();

    // "nowhere" has no saved flow, so it covers the unknown name.
    const ProcessResult client =
        RunNodeScript(node, "mcp_sdk_client.cjs",
                      {"http://127.0.0.1:" + std::to_string(port) + "/mcp", "hello", "broken", "nowhere"});
    // Checked before parsing, since a failed client may print no JSON and its error output
    // explains more than a parse exception.
    ASSERT_EQ(client.exitCode, 0) << "the SDK client failed (scripts/setup-deps.sh installs it into tests/npm): "
                                  << client.err;
    const json seen = json::parse(client.out);

    EXPECT_EQ(seen["serverVersion"], json({{"name", "VESK MCP Server"}, {"version", "1.0.0"}}));
    EXPECT_EQ(seen["protocolVersion"], "2025-11-25");
    // An ASSERT, because the lines below index into the array.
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
    // "hello" and "broken" both reach the probe, and the failed run counts too; "nowhere" does
    // not.
    EXPECT_EQ(probe.Runs().size(), 2u);
}

// Connections that send nothing, or a header byte now and then, hold no worker: the SDK client is
// served while 200 of them are open.
TEST(McpSdkInteropTest, TheSdkClientIsServedWhileManyConnectionsAreSlow)
{
    const std::string node = FindNodeExecutable();
    if (node.empty())
        GTEST_SKIP() << "node is not installed (scripts/setup-deps.sh installs it)";

    FlowHarness harness;
    ProbeRecorder probe;
    probe.Register(harness.registry);
    SaveFlowTo(*MakeEventFlow(harness, "hello", "MCPTriggered"),
               std::filesystem::path(harness.FlowsDirectory()) / "hello");
    MCPServer server;
    server.SetRunHost(&harness.runHost);
    const int port = FreeLoopbackPort();
    const Status started = server.Start(port);
    ASSERT_TRUE(started) << started.Error();

    // Filled before the dribbler starts and not resized afterwards, so that thread can use it
    // without a lock.
    std::vector<std::unique_ptr<LoopbackConnection>> slow;
    for (int i = 0; i < 200; ++i)
    {
        slow.push_back(std::make_unique<LoopbackConnection>(port));
        ASSERT_TRUE(slow.back()->Connected());
    }
    // Half stay silent; the other half send a request's header one byte at a time.
    std::atomic<bool> done{false};
    std::thread dribbler([&] {
        // No blank line ends this text, even where it wraps round to its start, so no request is
        // ever completed.
        const std::string header = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: yes\r\n";
        for (size_t at = 0; !done.load(); at = (at + 1) % header.size())
        {
            // Odd indexes only: 100 connections get bytes and 100 stay silent.
            for (size_t i = 1; i < slow.size(); i += 2)
                slow[i]->Send(header.substr(at, 1));
            // Half a second between bytes, in steps of 100 ms so that done is noticed soon.
            for (int wait = 0; wait < 5 && !done.load(); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    const ProcessResult client =
        RunNodeScript(node, "mcp_sdk_client.cjs", {"http://127.0.0.1:" + std::to_string(port) + "/mcp", "hello"},
                      std::chrono::seconds(20));
    // The thread is joined before the next ASSERT can leave the test, because destroying a
    // joinable std::thread ends the program.
    done = true;
    dribbler.join();
    ASSERT_EQ(client.exitCode, 0) << client.err;
    const json seen = json::parse(client.out);
    EXPECT_EQ(seen["calls"]["hello"]["content"][0]["text"], "Successfully triggered workflow: hello");
    EXPECT_EQ(seen["ping"], json::object());
}
