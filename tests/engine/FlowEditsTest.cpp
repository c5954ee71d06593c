/*
 * Checks that edits to a flow are held back while another thread holds it and are applied once it
 * is free. Submit applies an edit at once and returns true, or queues it and returns false;
 * ApplyPending applies the queue only if the flow is free, and Flush waits until it is. Gate parks
 * a run at a known node, so the edits are certain to overlap it: wait inside, edit, open, then
 * join. The last test covers a separate matter, what a Success node reports after a failure.
 */
#include "engine/FlowEdits.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/Flow.h"
#include "support/LogCapture.h"
#include "support/engine/FlowHarness.h"
#include "support/engine/TestNodeTypes.h"

namespace
{
// A node type that stops the run inside it until the test lets it go.
class Gate
{
public:
    // The handler captures this, so the Gate has to outlive every run that reaches its node.
    void Register(NodeRegistry& registry)
    {
        RegisterLambdaNodeType(registry,
                               NodeDefinition{.type = "Gate",
                                              .name = "Gate",
                                              .executionInputs = {{"In", "execution"}},
                                              .executionOutputs = {{"Out", "execution"}}},
                               [this](const NodeExecutionContext&) {
                                   std::unique_lock<std::mutex> lock(m_Mutex);
                                   m_Inside = true;
                                   m_Changed.notify_all();
                                   // Waiting gives up the mutex, so WaitInside and Open can take
                                   // it while the run is parked here.
                                   m_Changed.wait(lock, [this] { return m_Open; });
                                   return true;
                               });
    }
    void WaitInside()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The condition is tested before sleeping, so this also returns when the run got there
        // first and the notification has already passed.
        m_Changed.wait(lock, [this] { return m_Inside; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The gate is never closed again, so a later run goes straight through it.
        m_Open = true;
        m_Changed.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Inside = false;
    bool m_Open = false;
};
} // namespace

// The editor deletes and adds links while a run on another thread walks them: the edits wait for
// the run, which follows the links as they were when it started, never blocks the editing thread,
// and the run's save writes none of them into the file.
TEST(FlowEditsTest, EditsOfLinksWaitForTheRunThatWalksThem)
{
    FlowHarness harness;
    Gate gate;
    gate.Register(harness.registry);
    auto flow = std::make_shared<Flow>();
    flow->name = "edited";
    flow->directory = (std::filesystem::path(harness.FlowsDirectory()) / "edited").string();
    std::filesystem::create_directories(flow->directory);
    harness.AddNode(*flow, 1, "ButtonEvent");
    harness.AddNode(*flow, 2, "Gate");
    harness.AddNode(*flow, 3, "Step");
    // Nothing leads to this node yet; only the queued edit connects it.
    harness.AddNode(*flow, 4, "Step");
    harness.Exec(*flow, 1, "Trigger", 2);
    harness.Exec(*flow, 2, "Out", 3); // link 2, deleted during the run
    // Puts the unedited flow on disk, the state that the file read back after the run is compared
    // with.
    ASSERT_TRUE(Flow::SaveToFile(flow.get(), flow->directory + "/flow.json"));

    RunOutcome outcome;
    // The outcome is written on the run's thread and may be read only after the join.
    std::thread run([&] { outcome = harness.runHost.Run(flow, 1, ""); });
    gate.WaitInside();

    FlowEdits edits;
    EXPECT_FALSE(edits.Submit(*flow, [](Flow& f) { f.RemoveLink(2); }));
    EXPECT_FALSE(edits.Submit(*flow, [](Flow& f) { f.AddLink({7, 2, "exec_out_Out", 4, "exec_in_In"}); }));
    bool tried = false;
    // TryNow never queues: the edit runs now or is dropped, which is why two edits and not three
    // are pending below.
    EXPECT_FALSE(edits.TryNow(*flow, [&](Flow&) { tried = true; }));
    EXPECT_FALSE(tried);
    EXPECT_EQ(edits.Pending(), 2u);
    // Returns false at once instead of waiting, as the editing thread must not block.
    EXPECT_FALSE(edits.ApplyPending(*flow));

    gate.Open();
    run.join();
    EXPECT_TRUE(outcome.success) << outcome.error;
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{3})); // the link as it was when the run began

    // The run saved its history into the file, and none of the unsaved edits.
    const std::unique_ptr<Flow> saved = Flow::LoadFromFile(flow->directory + "/flow.json", false);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->executionHistory.size(), 1u);
    ASSERT_EQ(saved->links.size(), 2u);
    // Still the step the link led to before the edits, not node 4.
    EXPECT_EQ(saved->links[1].toNode, 3);

    EXPECT_TRUE(edits.ApplyPending(*flow));
    EXPECT_EQ(edits.Pending(), 0u);
    // Link 2 went and link 7 came, so there are again two, with the new one last.
    ASSERT_EQ(flow->links.size(), 2u);
    EXPECT_EQ(flow->links[1].id, 7);
    // The trace grows from run to run, so it is emptied to show the second run alone.
    harness.trace.clear();
    EXPECT_TRUE(harness.runHost.Run(flow, 1, "").success);
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{4}));
}

TEST(FlowEditsTest, AnEditAppliesAtOnceWhenNoRunHoldsTheFlowAndFlushWaitsForOne)
{
    Flow flow;
    FlowEdits edits;
    EXPECT_TRUE(edits.Submit(flow, [](Flow& f) { f.AddNode({1, "Step", 0, 0, {}}); }));
    EXPECT_EQ(flow.nodes.size(), 1u);

    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    // Plays the part of a run. It has to be another thread, because a recursive mutex lets its
    // owner lock again and the edit would then apply at once.
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> lock(flow.lock.Mutex());
        locked = true;
        while (!release)
            std::this_thread::yield();
    });
    // Without this wait Submit could get in before the holder has the lock, and the edit would not
    // be queued.
    while (!locked)
        std::this_thread::yield();
    EXPECT_FALSE(edits.Submit(flow, [](Flow& f) { f.RemoveNode(1); }));
    // Must come before Flush, which waits for the holder; the other way round neither thread would
    // ever go on.
    release = true;
    edits.Flush(flow);
    holder.join();
    EXPECT_TRUE(flow.nodes.empty());
}

TEST(FlowEditsTest, ASuccessNodeAfterAFailedNodeDoesNotReportSuccess)
{
    FlowHarness harness;
    Flow& flow = harness.NewFlow("mixed");
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "Step", {{"Fail", "broke"}});
    harness.AddNode(flow, 3, "Success");
    harness.Exec(flow, 1, "Trigger", 2);
    // The link is followed even though node 2 fails, so the Success node is reached and has to
    // judge the run as a whole.
    harness.Exec(flow, 2, "Out", 3);
    LogCapture log;
    EXPECT_FALSE(harness.Run(flow, 1));
    EXPECT_EQ(log.Count("Workflow completed successfully"), 0u);
    EXPECT_EQ(log.Count("Success node: reached after a failed node - the workflow did not complete successfully"), 1u);

    // Uses the same harness again, so the failure of the first flow must not carry over into this
    // run.
    Flow& clean = harness.NewFlow("clean");
    harness.AddNode(clean, 1, "ButtonEvent");
    harness.AddNode(clean, 3, "Success");
    harness.Exec(clean, 1, "Trigger", 3);
    EXPECT_TRUE(harness.Run(clean, 1));
    EXPECT_EQ(log.Count("Success node: Workflow completed successfully"), 1u);
}
