/*
 * Runs flows from events that a plugin fires on its own thread, and checks how firing interacts
 * with registering, closing and restarting. The fixture loads the plugin, adds its node types and
 * a counting node to the harness registry, and hands that registry to the scheduler. A test
 * registers a flow's event node, and where it starts listening it waits on the run counter.
 * Unregistering the flow joins the plugin's thread, so exact counts are compared only after that.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/FlowExecutor.h"
#include "engine/NodeRegistry.h"
#include "plugins/PluginEventScheduler.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginTestSupport.h"
#include "support/LogCapture.h"
#include "support/engine/FlowHarness.h"
#include "support/engine/TestNodeTypes.h"

class PluginEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager.Initialize(folder.Plugins().string(), folder.Cache().string(), folder.Flows().string());
        folder.Install("events", "test_plugin_nodes", PluginFolder::Manifest("events"));
        // A failed assertion leaves SetUp here, so the scheduler is not initialised without its
        // plugin.
        ASSERT_TRUE(manager.LoadPlugin("events"));
        manager.RegisterPluginNodes(&harness.registry);
        // Counts the runs that reach it; runs happen on the plugin's thread.
        RegisterLambdaNodeType(harness.registry,
                               NodeDefinition{.type = "CountRun", .name = "CountRun", .executionInputs = {kExecIn}},
                               [this](const NodeExecutionContext&) {
                                   runs.fetch_add(1);
                                   return true;
                               });
        scheduler.Initialize(&harness.runHost, &harness.registry);
    }

    // A flow of a Ticker event node (1) whose "Fired" output leads to a CountRun node (2).
    std::shared_ptr<Flow> TickerFlow(const std::string& count)
    {
        // An empty count leaves the Count property out, and the ticker then fires until it is
        // stopped; "3" makes it fire three times.
        auto flow = std::make_shared<Flow>();
        flow->name = "ticker flow";
        flow->directory = harness.FlowsDirectory() + "/ticker";
        std::filesystem::create_directories(flow->directory);
        harness.AddNode(*flow, 1, "PluginEvents.Ticker",
                        count.empty() ? std::map<std::string, std::string>{}
                                      : std::map<std::string, std::string>{{"Count", count}});
        harness.AddNode(*flow, 2, "CountRun");
        harness.Exec(*flow, 1, "Fired", 2);
        return flow;
    }

    // Waits for at least count runs, for up to 20 seconds. More may follow, so a true result alone
    // does not prove an exact number. The counter is read again at the end so that a run finishing
    // right at the deadline still counts.
    bool WaitForRuns(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (runs.load() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return runs.load() >= count;
    }

    // Members are destroyed in reverse order: the scheduler goes first, while the manager, the
    // harness and the counter that runs use still exist.
    LogCapture log;
    std::atomic<int> runs{0};
    FlowHarness harness;
    PluginFolder folder;
    PluginManager manager;
    PluginEventScheduler scheduler;
};

TEST_F(PluginEvents, FiringRunsTheFlowFromTheEventNodeOnThePluginsThread)
{
    std::shared_ptr<Flow> flow = TickerFlow("3");
    EXPECT_TRUE(scheduler.IsPluginEventNode("PluginEvents.Ticker"));
    EXPECT_FALSE(scheduler.IsPluginEventNode("PluginMath.Divide"));
    scheduler.RegisterEventNode(flow, 1, "PluginEvents.Ticker");
    // Registering the same node again is ignored, which the single log entry below confirms.
    scheduler.RegisterEventNode(flow, 1, "PluginEvents.Ticker");
    // Two different refusals: CountRun is a known type without plugin events, while NoSuchType is
    // not known at all. Each has its own message.
    scheduler.RegisterEventNode(flow, 2, "CountRun");
    scheduler.RegisterEventNode(flow, 2, "NoSuchType");
    EXPECT_EQ(log.Count("Registered plugin event node: PluginEvents.Ticker (id=1)"), 1u);
    EXPECT_EQ(log.Count("Node type CountRun is not a plugin event node"), 1u);
    EXPECT_EQ(log.Count("No handler found for event node type: NoSuchType"), 1u);

    scheduler.StartListening(flow.get());
    ASSERT_TRUE(WaitForRuns(3));
    scheduler.UnregisterFlow(flow.get()); // joins the ticker's thread
    // Exact only because the ticker's thread has ended; before that, a further run could still be
    // under way.
    EXPECT_EQ(runs.load(), 3);
    EXPECT_EQ(log.Count("Started listening on plugin event node: PluginEvents.Ticker"), 1u);
    EXPECT_EQ(log.Count("Plugin event fired: flow=ticker flow, nodeId=1, output=Fired"), 3u);
    EXPECT_EQ(log.Count("Plugin event execution succeeded for flow=ticker flow, nodeId=1"), 3u);
    EXPECT_EQ(log.Count("Unregistered all plugin event nodes for flow"), 1u);
}

TEST_F(PluginEvents, ClosingTheFlowWhilePluginFiresEndsCleanly)
{
    // Observes the flow without owning it, so it expires only if the scheduler and the runs have
    // let go of their references too.
    std::weak_ptr<Flow> watch;
    {
        std::shared_ptr<Flow> flow = TickerFlow(""); // fires until told to stop
        watch = flow;
        scheduler.RegisterEventNode(flow, 1, "PluginEvents.Ticker");
        scheduler.StartListening(flow.get());
        ASSERT_TRUE(WaitForRuns(5));
        // The editor closes the flow while the plugin's thread keeps firing runs of it.
        scheduler.UnregisterFlow(flow.get());
    }
    EXPECT_TRUE(watch.expired()) << "nothing holds the closed flow";
    const int afterClose = runs.load();
    // Gives a stray firing time to show up; the ticker had no limit, so a thread that was still
    // alive would raise the counter.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(runs.load(), afterClose) << "no run after the flow was closed";
    scheduler.Shutdown();
    EXPECT_EQ(log.Count("PluginEventScheduler shutdown complete"), 1u);
}

TEST_F(PluginEvents, LateFiringForAClosedFlowIsDropped)
{
    std::shared_ptr<Flow> flow = TickerFlow("1");
    scheduler.RegisterEventNode(flow, 1, "PluginEvents.Ticker");
    scheduler.UnregisterFlow(flow.get());
    // Calls the static entry directly, as a firing that arrives late. The test still owns the
    // flow, so the drop depends on the missing registration and not on the flow being destroyed.
    PluginEventScheduler::NotifyEventFired(flow.get(), 1, "Fired");
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(log.Count("Plugin event dropped: its flow is no longer open"), 1u);

    scheduler.Shutdown();
    PluginEventScheduler::NotifyEventFired(flow.get(), 1, "Fired"); // no handler: nothing happens
    EXPECT_EQ(runs.load(), 0);
}

TEST_F(PluginEvents, FailedStartIsRetriedAndAListeningNodeIsNotStartedTwice)
{
    std::shared_ptr<Flow> flow = TickerFlow("1");
    // Node 1 was added first, so this removes the event node and leaves CountRun. Registration
    // still goes through, and the missing node shows up only when listening starts.
    flow->nodes.erase(flow->nodes.begin()); // the registered node is gone: no node to listen with
    scheduler.RegisterEventNode(flow, 1, "PluginEvents.Ticker");
    scheduler.StartListening(flow.get());
    EXPECT_EQ(log.Count("Failed to start listening on plugin event node: PluginEvents.Ticker"), 1u);
    // The node returns under the same id, so the existing registration can be used again without
    // another RegisterEventNode call.
    harness.AddNode(*flow, 1, "PluginEvents.Ticker", {{"Count", "1"}});
    scheduler.StartListening(flow.get());
    // The node is already listening here, so this call must not start a second ticker or log a
    // second start.
    scheduler.StartListening(flow.get());
    EXPECT_EQ(log.Count("Started listening on plugin event node: PluginEvents.Ticker"), 1u);
    ASSERT_TRUE(WaitForRuns(1));
    // Ends the ticker's thread before the local flow goes out of scope.
    scheduler.UnregisterFlow(flow.get());
}
