/*
 * Checks what a host reports for each run of a flow, above all when several threads trigger runs
 * through the same host. The flows are built to fail in distinguishable ways, so an outcome handed
 * to the wrong caller shows up in its reason, status code, error or record directory. A second
 * test covers the host's directories, its open flow and a start node that does not exist.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/RunHost.h"
#include "support/engine/FlowHarness.h"

namespace
{
// A flow saved in <flows>/<id>: ButtonEvent 1 -> Failed 2 with this reason and status code.
std::shared_ptr<Flow> FailingFlow(FlowHarness& harness, const std::string& id, const std::string& statusCode)
{
    auto flow = std::make_shared<Flow>();
    flow->name = id;
    // The run records are later expected under this directory, so each flow needs its own.
    flow->directory = (std::filesystem::path(harness.FlowsDirectory()) / id).string();
    std::filesystem::create_directories(flow->directory);
    harness.AddNode(*flow, 1, "ButtonEvent");
    // The reason contains the flow's id, which makes a mixed-up outcome visible.
    harness.AddNode(*flow, 2, "Failed", {{"Reason", "reason of " + id}, {"StatusCode", statusCode}});
    harness.Exec(*flow, 1, "Trigger", 2, "In");
    return flow;
}

TEST(RunHostTest, RunsFinishingAtOnceEachReportTheirOwnOutcome)
{
    FlowHarness harness;
    // Two flows that fail differently, and one whose node fails: the outcomes must never cross.
    const std::shared_ptr<Flow> first = FailingFlow(harness, "first", "404");
    const std::shared_ptr<Flow> second = FailingFlow(harness, "second", "409");
    auto third = std::make_shared<Flow>();
    third->name = "third";
    third->directory = (std::filesystem::path(harness.FlowsDirectory()) / "third").string();
    std::filesystem::create_directories(third->directory);
    harness.AddNode(*third, 1, "ButtonEvent");
    // This flow breaks inside a node instead of reaching a Failed node, so its outcome fills other
    // fields than those of the first two.
    harness.AddNode(*third, 2, "Step", {{"Fail", "third broke"}});
    harness.Exec(*third, 1, "Trigger", 2);

    constexpr int kRuns = 60;
    // Each thread appends only to its own vector, so no lock is needed. The vectors are read after
    // all threads have been joined.
    std::vector<RunOutcome> outcomes[3];
    const std::shared_ptr<Flow> flows[3] = {first, second, third};
    std::vector<std::thread> triggers;
    for (int t = 0; t < 3; ++t)
    {
        // The index is captured by value because the loop changes t while the threads run.
        // Everything else is captured by reference and outlives the joins below.
        triggers.emplace_back([&, t] {
            for (int i = 0; i < kRuns; ++i)
                outcomes[t].push_back(harness.runHost.Run(flows[t], 1, ""));
        });
    }
    for (std::thread& trigger : triggers)
        trigger.join();

    for (int t = 0; t < 3; ++t)
    {
        ASSERT_EQ(outcomes[t].size(), size_t(kRuns));
        const std::string records = (std::filesystem::path(flows[t]->directory) / "records").string();
        for (const RunOutcome& outcome : outcomes[t])
        {
            EXPECT_FALSE(outcome.success);
            // Calling rfind with position 0 can match only at the start, so this is a prefix test:
            // the record must lie in this flow's own directory.
            EXPECT_EQ(outcome.recordDirectory.rfind(records, 0), 0u) << outcome.recordDirectory;
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(outcome.recordDirectory) / "state.json"));
            // A node error gives status 500 and an error text prefixed with the node type, but no
            // failure reason. A Failed node does the reverse: its own code and reason, with an
            // empty error.
            if (t == 2)
            {
                EXPECT_EQ(outcome.error, "Step: third broke");
                EXPECT_EQ(outcome.statusCode, 500);
                EXPECT_EQ(outcome.failureReason, "");
            }
            else
            {
                EXPECT_EQ(outcome.statusCode, t == 0 ? 404 : 409);
                EXPECT_EQ(outcome.failureReason, "reason of " + flows[t]->name);
                EXPECT_EQ(outcome.error, "");
            }
        }
    }
}

TEST(RunHostTest, RunsUseTheHostsDirectoriesAndOpenFlow)
{
    FlowHarness harness;
    EXPECT_EQ(harness.runHost.OpenFlow(), nullptr);
    const std::shared_ptr<Flow> flow = FailingFlow(harness, "open", "418");
    harness.runHost.SetOpenFlow(flow);
    EXPECT_EQ(harness.runHost.OpenFlow(), flow);
    EXPECT_EQ(harness.runHost.Paths().flowsDirectory, harness.FlowsDirectory());
    EXPECT_EQ(harness.runHost.Paths().cacheDirectory, harness.CacheDirectory());

    // A missing start node still yields an outcome, with an error naming the id. Its record
    // directory stays empty, so callers must not assume there is one.
    const RunOutcome refused = harness.runHost.Run(flow, 99, "");
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error, "Node not found: 99");
    EXPECT_EQ(refused.recordDirectory, "");
    EXPECT_EQ(harness.runHost.Run(flow, 1, "").statusCode, 418);
    // Setting null closes the open flow again.
    harness.runHost.SetOpenFlow(nullptr);
    EXPECT_EQ(harness.runHost.OpenFlow(), nullptr);
}
} // namespace
