/*
 * Exercises how the executor drives a loop node: the body runs once per item, the Continue path
 * follows once at the end, a loop entered a second time starts over, and a million iterations do
 * not deepen the stack. BuildLoop wires the graph, while RegisterBody installs a body type that
 * writes its observations into a BodyProbe owned by the test. The tests do both before they run
 * the flow, then compare the probe and the harness trace with the expected values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "engine/NodeExecutionContext.h"
#include "engine/SessionState.h"
#include "support/engine/FlowHarness.h"
#include "support/engine/TestNodeTypes.h"

namespace
{
// Loop node 1 over Count items; body 2 -> 3 linked back into the loop's "Continue"; 4 after it.
Flow& BuildLoop(FlowHarness& harness, const std::string& count, bool linkBack)
{
    Flow& flow = harness.NewFlow();
    harness.AddNode(flow, 1, "TestLoop", {{"Count", count}});
    harness.AddNode(flow, 2, "Body");
    harness.AddNode(flow, 3, "Step");
    harness.AddNode(flow, 4, "Step", {{"Value", "after"}});
    harness.Exec(flow, 1, "Do", 2);
    harness.Exec(flow, 2, "Out", 3);
    // Without this link the body ends at node 3 and the executor itself has to return to the loop.
    // Both shapes must give the same number of runs.
    if (linkBack)
        harness.Exec(flow, 3, "Out", 1, "Continue");
    harness.Exec(flow, 1, "Continue", 4);
    return flow;
}

struct BodyProbe
{
    int64_t runs = 0;
    int64_t indexSum = 0;
    // The extremes start inverted so that the first recorded address replaces both.
    uintptr_t lowestStack = UINTPTR_MAX;
    uintptr_t highestStack = 0;
};

// The handler keeps a reference to the probe, so the probe must outlive the runs made with this
// harness.
void RegisterBody(FlowHarness& harness, BodyProbe& probe)
{
    RegisterLambdaNodeType(harness.registry,
                           {.type = "Body",
                            .name = "Body",
                            .category = "Test",
                            .inputs = {{"Index", "integer"}},
                            .executionInputs = {kExecIn},
                            .executionOutputs = {kExecOut},
                            .color = {1, 2, 3}},
                           [&probe](const NodeExecutionContext& context) {
                               // The address of a local shows how deep the stack is in this call.
                               // If iterations nested inside each other, the addresses would drift
                               // apart.
                               int marker = 0;
                               const auto address = reinterpret_cast<uintptr_t>(&marker);
                               probe.lowestStack = std::min(probe.lowestStack, address);
                               probe.highestStack = std::max(probe.highestStack, address);
                               ++probe.runs;
                               // The key is fixed to loop node id 1; a loop with another id would
                               // add nothing here.
                               probe.indexSum += std::stoll(context.sessionState->GetString("node_1_Index", "0"));
                               return true;
                           });
}

TEST(FlowExecutorLoopTest, TheBodyRunsOncePerItemAndTheContinuePathOnceAfterTheLast)
{
    struct Case
    {
        const char* count;
        bool linkBack;
        int64_t expectedRuns;
    };
    const Case cases[] = {
        {"3", true, 3},
        {"3", false, 3},
        {"1", true, 1},
        {"0", true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.count) + (c.linkBack ? " linked back" : " open body"));
        FlowHarness harness;
        BodyProbe probe;
        RegisterBody(harness, probe);
        Flow& flow = BuildLoop(harness, c.count, c.linkBack);

        EXPECT_TRUE(harness.Run(flow, 1));
        EXPECT_EQ(probe.runs, c.expectedRuns);
        // Indices start at zero: 3 items give 0 + 1 + 2 = 3 * 2 / 2 = 3. This catches a repeated
        // or skipped index that the run count would miss.
        EXPECT_EQ(probe.indexSum, c.expectedRuns * (c.expectedRuns - 1) / 2);
        // Loop entries (start + one advance per item), the body's last node once per item, then 4.
        std::vector<int32_t> expected(static_cast<size_t>(c.expectedRuns) + 1, 1);
        std::vector<int32_t> actual;
        // Node 3 is counted separately below. For 3 items the rest must read 1, 1, 1, 1, 4; the
        // body type writes nothing to the trace.
        for (int32_t id : harness.trace)
        {
            if (id != 3)
                actual.push_back(id);
        }
        expected.push_back(4);
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(std::count(harness.trace.begin(), harness.trace.end(), 3), c.expectedRuns);
    }
}

TEST(FlowExecutorLoopTest, ALoopEnteredAgainFromOutsideStartsOver)
{
    FlowHarness harness;
    BodyProbe probe;
    RegisterBody(harness, probe);
    Flow& flow = harness.NewFlow();
    // Sequence 5 enters the same loop twice.
    harness.AddNode(flow, 5, "Sequence");
    harness.AddNode(flow, 1, "TestLoop", {{"Count", "2"}});
    harness.AddNode(flow, 2, "Body");
    harness.Exec(flow, 5, "Out", 1);
    harness.Exec(flow, 5, "Out", 1);
    harness.Exec(flow, 1, "Do", 2);

    EXPECT_TRUE(harness.Run(flow, 5));
    EXPECT_EQ(probe.runs, 4);
}

TEST(FlowExecutorLoopSlow, AMillionIterationsRunInConstantStack)
{
    FlowHarness harness;
    BodyProbe probe;
    RegisterBody(harness, probe);
    Flow& flow = BuildLoop(harness, "1000000", true);
    // No records for this one: a million entries would only measure the disk.
    flow.directory.clear();

    EXPECT_TRUE(harness.Run(flow, 1));
    EXPECT_EQ(probe.runs, 1000000);
    EXPECT_EQ(probe.indexSum, int64_t{1000000} * 999999 / 2);
    // Spread over a million iterations, this limit leaves no room for even one byte of growth per
    // iteration.
    EXPECT_LT(probe.highestStack - probe.lowestStack, 1024u);
}

// The executor asks the loop node's own type whether it is iterating; other types never are.
TEST(FlowExecutorLoopTest, LoopHasMoreIterationsAsksTheLoopType)
{
    FlowHarness harness;
    FlowNode node;
    node.id = 7;
    node.type = "TestLoop";
    SessionState& state = harness.executor.GetSessionState();
    EXPECT_FALSE(harness.executor.LoopHasMoreIterations(&node));
    state.SetNumber("testloop_7_count", 2);
    EXPECT_TRUE(harness.executor.LoopHasMoreIterations(&node));
    node.type = "Step";
    EXPECT_FALSE(harness.executor.LoopHasMoreIterations(&node));
    node.type = "NoSuchType";
    EXPECT_FALSE(harness.executor.LoopHasMoreIterations(&node));
}
}
