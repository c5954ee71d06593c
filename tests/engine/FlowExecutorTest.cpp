/*
 * Checks in which order a run visits the nodes of a flow and what it leaves behind, by building
 * small graphs in a FlowHarness and running them on its executor. A test adds nodes and links
 * first, runs, and then compares several views of the same run: the returned RunOutcome, the
 * harness trace, the flow's executionHistory and the state record on disk. DefineNodeType supplies
 * node types whose body is a lambda working on the test's own locals. The later tests install a
 * fake script engine, start runs from several threads or hand work to the background.
 */
#include <cstdlib>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/ConfigManager.h"
#include "core/EnvironmentManager.h"
#include "core/Logger.h"
#include "engine/AsyncNodeType.h"
#include "engine/ExecutionRecord.h"
#include "engine/NodeExecutionContext.h"
#include "engine/ScriptExecutor.h"
#include "engine/SessionState.h"
#include "support/LogCapture.h"
#include "support/engine/FlowHarness.h"
#include "support/engine/TestNodeTypes.h"

namespace
{
using nlohmann::json;

// Call it only after a run that wrote a state record; parse throws on text that is not JSON.
json StateJson(const FlowHarness& harness, const Flow& flow) { return json::parse(harness.LastStateJson(flow)); }

// Ids come in log order with repeats kept, so a node that ran twice appears twice. The log also
// covers nodes that write nothing to harness.trace, such as ButtonEvent.
std::vector<int> LoggedNodeIds(const json& state)
{
    std::vector<int> ids;
    for (const json& entry : state["executionLog"])
        ids.push_back(entry["nodeId"].get<int>());
    return ids;
}

// A test node type with an "In" execution input and the given execution outputs, doing `body`.
void DefineNodeType(FlowHarness& harness, const std::string& type, std::vector<PinDefinition> outputs,
                    LambdaNodeType::Body body)
{
    // The registered body is used long after this call returns, so locals that it captures by
    // reference have to live until the last run that reaches the type.
    RegisterLambdaNodeType(harness.registry,
                           {.type = type,
                            .name = type,
                            .category = "Test",
                            .executionInputs = {kExecIn},
                            .executionOutputs = std::move(outputs),
                            .color = {1, 2, 3}},
                           std::move(body));
}

// A harness with one flow, "testflow", which most tests build and run (others add their own).
class FlowExecutorRunTest : public ::testing::Test
{
protected:
    FlowHarness harness;
    // Must stay below harness: members are initialised in declaration order, and this initialiser
    // already uses the harness.
    Flow& flow = harness.NewFlow();
};

TEST_F(FlowExecutorRunTest, OneOutermostRunLeavesOneRecordOneHistoryEntryAndOneLog)
{
    // File logging is needed here because the last check counts the log files of the run. Shutdown
    // comes before the counting, so that the logger is done with them by then.
    Logger::Instance().Initialize(harness.CacheDirectory(), LogLevelInfo, true);
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "Step");
    harness.AddNode(flow, 3, "Step");
    harness.Exec(flow, 1, "Trigger", 2);
    harness.Exec(flow, 2, "Out", 3);

    EXPECT_TRUE(harness.Run(flow, 1));
    Logger::Instance().Shutdown();

    // The event node does not appear in the trace, yet it is logged and counted: two trace entries
    // stand against three log entries and a nodeCount of 3.
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{2, 3}));
    ASSERT_EQ(harness.RecordDirectories(flow).size(), 1u);
    EXPECT_EQ(LoggedNodeIds(StateJson(harness, flow)), (std::vector<int>{1, 2, 3}));

    // Loading the file again proves that the history entry reached the disk and was not just added
    // to the Flow object in memory.
    auto saved = Flow::LoadFromFile(flow.directory + "/flow.json");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->executionHistory.size(), 1u);
    const ExecutionHistoryEntry& entry = saved->executionHistory[0];
    EXPECT_TRUE(entry.success);
    EXPECT_EQ(entry.triggerType, "ButtonEvent");
    EXPECT_EQ(entry.triggerNodeId, 1);
    EXPECT_EQ(entry.nodeCount, 3);
    EXPECT_EQ(entry.errorMessage, "");

    int flowLogs = 0;
    // A file counts when its path contains the flow's name followed by the log extension, so a
    // second log for the same run would raise the total to 2.
    for (const auto& file :
         std::filesystem::directory_iterator(std::filesystem::path(harness.CacheDirectory()) / "logs"))
        flowLogs += file.path().string().find(".testflow.log") != std::string::npos ? 1 : 0;
    EXPECT_EQ(flowLogs, 1);
}

// A flow that was never saved has no file for its history: the run still succeeds, and its entry
// is kept in memory.
TEST_F(FlowExecutorRunTest, AFlowNeverSavedKeepsItsHistoryInMemory)
{
    flow.directory.clear();
    flow.file.clear();
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "Step");
    harness.Exec(flow, 1, "Trigger", 2);

    EXPECT_TRUE(harness.Run(flow, 1));
    ASSERT_EQ(flow.executionHistory.size(), 1u);
    EXPECT_TRUE(flow.executionHistory[0].success);
    EXPECT_EQ(flow.executionHistory[0].nodeCount, 2);
}

// The node body calls ExecuteFromNode on the same executor while the outer run is still on the
// stack. The call has to return its own result without waiting for that run to end, and its nodes
// are booked to the outer run: 1, 2, 10 and 11 make a nodeCount of 4, with one record and one
// history entry.
TEST_F(FlowExecutorRunTest, NestedCallOnTheRunningThreadJoinsTheRun)
{
    bool nestedResult = false;
    DefineNodeType(harness, "CallBack", {kExecOut}, [&](const NodeExecutionContext& context) {
        nestedResult = harness.executor.ExecuteFromNode(context.flow, 10, harness.Paths(), "").success;
        return true;
    });
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "CallBack");
    harness.AddNode(flow, 10, "Step");
    harness.AddNode(flow, 11, "Step");
    harness.Exec(flow, 1, "Trigger", 2);
    harness.Exec(flow, 10, "Out", 11);

    EXPECT_TRUE(harness.Run(flow, 1));
    EXPECT_TRUE(nestedResult);
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(harness.RecordDirectories(flow).size(), 1u);
    ASSERT_EQ(flow.executionHistory.size(), 1u);
    EXPECT_EQ(flow.executionHistory[0].nodeCount, 4);
}

// A script's triggerWorkflow starts another flow through ExecuteFlow while its own run is active.
TEST_F(FlowExecutorRunTest, StartingAnotherFlowDuringARunRunsItNested)
{
    Flow& outer = harness.NewFlow("outer");
    Flow& inner = harness.NewFlow("inner");
    bool innerResult = false;
    DefineNodeType(harness, "StartInner", {kExecOut}, [&](const NodeExecutionContext&) {
        innerResult = harness.executor.ExecuteFlow(&inner, harness.Paths()).success;
        return true;
    });
    harness.AddNode(outer, 1, "ButtonEvent");
    harness.AddNode(outer, 2, "StartInner");
    harness.AddNode(outer, 3, "Step");
    harness.Exec(outer, 1, "Trigger", 2);
    harness.Exec(outer, 2, "Out", 3);
    // The inner flow reuses the ids of the outer flow's running nodes.
    harness.AddNode(inner, 1, "ButtonEvent");
    harness.AddNode(inner, 2, "Step");
    harness.Exec(inner, 1, "Trigger", 2);

    EXPECT_TRUE(harness.Run(outer, 1));
    EXPECT_TRUE(innerResult);
    // These are the inner flow's node 2 and then the outer flow's node 3. The inner node 2 runs
    // although the outer node 2 is still executing, so the check for running nodes must not go by
    // id alone.
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{2, 3}));
    // Only the outermost run keeps books: the inner flow gets neither a history entry nor a record
    // directory, although its Step ran.
    EXPECT_EQ(outer.executionHistory.size(), 1u);
    EXPECT_TRUE(inner.executionHistory.empty());
    EXPECT_TRUE(harness.RecordDirectories(inner).empty());
}

TEST_F(FlowExecutorRunTest, AFlowThatStartsItselfStopsAtTheNestingLimit)
{
    // Keeps the copies alive until the test ends, because each nested run still uses its flow
    // while deeper ones add more. Holding them by unique_ptr keeps their addresses fixed when the
    // vector grows.
    std::vector<std::unique_ptr<Flow>> copies;
    int calls = 0;
    DefineNodeType(harness, "StartSelf", {}, [&](const NodeExecutionContext& context) {
        ++calls;
        // Like triggerWorkflow, each start loads its own copy of the flow.
        copies.push_back(std::make_unique<Flow>(*context.flow));
        // The result is handed up level by level, so the refusal of the deepest start becomes a
        // failure of the outermost run.
        return harness.executor.ExecuteFlow(copies.back().get(), harness.Paths()).success;
    });
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "StartSelf");
    harness.Exec(flow, 1, "Trigger", 2);

    EXPECT_FALSE(harness.Run(flow, 1));
    // The outermost run makes the first call and each permitted nested run makes one more, the
    // last of which is refused. With a limit of 2 there would be three calls.
    EXPECT_EQ(calls, FlowExecutor::kMaxNestedRuns + 1);
    EXPECT_EQ(flow.executionHistory.size(), 1u);

    // The executor is idle again and takes the next run.
    Flow& next = harness.NewFlow("next");
    harness.AddNode(next, 1, "Step");
    EXPECT_TRUE(harness.Run(next, 1));
    EXPECT_EQ(next.executionHistory.size(), 1u);
}

// A node counts as being executed until everything behind its links is done. The link from 2 back
// to 1 therefore meets a running node and is skipped with a log line, which ends the cycle without
// failing the run.
TEST_F(FlowExecutorRunTest, ACycleRunsEachNodeOnce)
{
    LogCapture log;
    harness.AddNode(flow, 1, "Step");
    harness.AddNode(flow, 2, "Step");
    harness.Exec(flow, 1, "Out", 2);
    harness.Exec(flow, 2, "Out", 1);

    EXPECT_TRUE(harness.Run(flow, 1));
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(log.Count("Node 1 is already being executed, skipping"), 1u);
}

// What matters for skipping is whether a node is still running, not whether it has run before.
// Node 4 is finished by the time the second branch reaches it, so it runs again and is logged
// again.
TEST_F(FlowExecutorRunTest, ADiamondRunsTheJoinNodeOncePerPathInLinkOrder)
{
    harness.AddNode(flow, 1, "Sequence");
    harness.AddNode(flow, 2, "Step");
    harness.AddNode(flow, 3, "Step");
    harness.AddNode(flow, 4, "Step");
    // Link-list order, not id order, decides: 3's branch runs first, to its end.
    harness.Exec(flow, 1, "Out", 3);
    harness.Exec(flow, 1, "Out", 2);
    harness.Exec(flow, 2, "Out", 4);
    harness.Exec(flow, 3, "Out", 4);

    EXPECT_TRUE(harness.Run(flow, 1));
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{3, 4, 2, 4}));
    EXPECT_EQ(LoggedNodeIds(StateJson(harness, flow)), (std::vector<int>{1, 3, 4, 2, 4}));
}

// A chain holds a frame per node until its end: hundreds of them span several blocks of frames.
TEST_F(FlowExecutorRunTest, ADeepChainRunsEveryNodeInOrder)
{
    std::vector<int32_t> expected;
    for (int32_t id = 1; id <= 300; ++id)
    {
        harness.AddNode(flow, id, "Step");
        if (id > 1)
            harness.Exec(flow, id - 1, "Out", id);
        expected.push_back(id);
    }

    EXPECT_TRUE(harness.Run(flow, 1));
    EXPECT_EQ(harness.trace, expected);
}

TEST_F(FlowExecutorRunTest, ManyLinksFromOneOutputRunInLinkOrder)
{
    harness.AddNode(flow, 1, "Sequence");
    // The ids are out of numeric order, so a walk sorted by id would fail. The same list serves as
    // the expected trace.
    const std::vector<int32_t> targets = {7, 3, 9, 2, 8, 4, 6, 5};
    for (int32_t id : targets)
    {
        harness.AddNode(flow, id, "Step");
        harness.Exec(flow, 1, "Out", id);
    }

    EXPECT_TRUE(harness.Run(flow, 1));
    EXPECT_EQ(harness.trace, targets);
}

// A node may change its flow while the run goes through it: here it adds the node it goes on to
// (which moves every node of the flow to new storage) and replaces its own link by a link to it
// (one removal and one addition, so the flow keeps as many links in the same storage), which moves
// the link its caller has yet to follow. Both go on along the links the flow has now.
TEST_F(FlowExecutorRunTest, ANodeThatRelinksTheFlowIsFollowedAlongTheNewLinks)
{
    DefineNodeType(harness, "Relink", {kExecOut}, [&](const NodeExecutionContext& context) {
        harness.trace.push_back(context.node->id);
        Flow& edited = *context.flow;
        // Kept to prove that the nodes really moved. Without a move the test could pass even if
        // the executor held on to pointers into the old storage.
        const FlowNode* before = edited.nodes.data();
        harness.AddNode(edited, 5, "Step");
        EXPECT_NE(edited.nodes.data(), before);
        // The list goes from links 1, 2, 3 to 1, 3 and then to 1, 3 and the new one. The link that
        // node 1 has yet to follow thus moves from third to second place, and a remembered
        // position would now find the link from 2 to 5 instead.
        EXPECT_TRUE(edited.RemoveLink(2));
        harness.Exec(edited, 2, "Out", 5);
        return true;
    });
    harness.AddNode(flow, 1, "Sequence");
    harness.AddNode(flow, 2, "Relink");
    harness.AddNode(flow, 3, "Step");
    harness.AddNode(flow, 6, "Step");
    // Drops spare capacity so that adding a node during the run has to reallocate. The standard
    // does not make this request binding, which is why the body checks the addresses itself.
    flow.nodes.shrink_to_fit();
    harness.Exec(flow, 1, "Out", 2); // link 1
    harness.Exec(flow, 2, "Out", 3); // link 2, replaced by 2 -> 5
    harness.Exec(flow, 1, "Out", 6); // link 3
    const FlowLink* storage = flow.links.data();

    EXPECT_TRUE(harness.Run(flow, 1));
    // This is a condition of the test rather than its result: the contents have changed at an
    // unchanged address, so an executor could not notice the edit by comparing the storage pointer
    // alone.
    ASSERT_EQ(flow.links.data(), storage);
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{2, 5, 6}));
    // The nodes counted are 1, 2, 5 and 6. Node 3 lost its only incoming link before the run got
    // there.
    EXPECT_EQ(flow.executionHistory.back().nodeCount, 4);
}

TEST_F(FlowExecutorRunTest, LinksAfterAFailedNodeRunButTheRunIsAFailure)
{
    harness.AddNode(flow, 1, "Step", {{"Fail", "disk full"}});
    harness.AddNode(flow, 2, "Step", {{"Silent", "yes"}});
    harness.AddNode(flow, 3, "Step");
    harness.Exec(flow, 1, "Out", 2);
    harness.Exec(flow, 2, "Out", 3);

    const RunOutcome outcome = harness.Run(flow, 1);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{1, 2, 3}));
    // The run reports the latest failure: the text of node 1 gives way to that of node 2, and the
    // success of node 3 afterwards does not clear it.
    EXPECT_EQ(outcome.error, "Step failed");

    // A node that fails without a message fails under its type's name, not with the earlier
    // node's text.
    const json state = StateJson(harness, flow);
    ASSERT_EQ(state["executionLog"].size(), 3u);
    EXPECT_FALSE(state["executionLog"][0]["success"].get<bool>());
    EXPECT_EQ(state["executionLog"][0]["errorMessage"], "Step: disk full");
    EXPECT_FALSE(state["executionLog"][1]["success"].get<bool>());
    EXPECT_EQ(state["executionLog"][1]["errorMessage"], "Step failed");
    EXPECT_TRUE(state["executionLog"][2]["success"].get<bool>());
    // For a node that succeeded the key is absent altogether, so readers of the record must not
    // expect it in each entry.
    EXPECT_FALSE(state["executionLog"][2].contains("errorMessage"));

    ASSERT_EQ(flow.executionHistory.size(), 1u);
    EXPECT_FALSE(flow.executionHistory[0].success);
    EXPECT_EQ(flow.executionHistory[0].errorMessage, "Step failed");

    // Alone, the silent failure fails the run too.
    Flow& silent = harness.NewFlow("silent");
    harness.AddNode(silent, 1, "Step", {{"Silent", "yes"}});
    const RunOutcome silentOutcome = harness.Run(silent, 1);
    EXPECT_FALSE(silentOutcome);
    EXPECT_EQ(silentOutcome.error, "Step failed");
    ASSERT_EQ(silent.executionHistory.size(), 1u);
    EXPECT_FALSE(silent.executionHistory[0].success);
}

// A node that fails and goes on along an output with links hands its failure to the flow: the
// record and the history say it failed, and the run ends as the flow decides. Without such links
// the failure fails the run.
TEST_F(FlowExecutorRunTest, AFailureTheFlowHandlesIsRecordedAndTheRunGoesOn)
{
    DefineNodeType(harness, "Try", {kExecSuccess, kExecFailed}, [](const NodeExecutionContext& context) {
        // Choosing an output and failing are independent: the return value marks the node as
        // failed, while the chosen pin decides where the run may go on.
        context.ChooseOutput("Failed");
        *context.error = "Try: no luck";
        return false;
    });
    for (const bool handled : {true, false})
    {
        SCOPED_TRACE(handled ? "Failed linked" : "Failed unlinked");
        Flow& tried = harness.NewFlow(handled ? "handled" : "unhandled");
        harness.AddNode(tried, 1, "Try");
        harness.AddNode(tried, 2, "Step");
        harness.AddNode(tried, 3, "Step");
        harness.Exec(tried, 1, "Success", 2);
        if (handled)
            harness.Exec(tried, 1, "Failed", 3);
        // The trace belongs to the harness and carries over between passes, unlike the history,
        // which starts out empty with each new flow.
        harness.trace.clear();

        const RunOutcome outcome = harness.Run(tried, 1);
        EXPECT_EQ(outcome.success, handled);
        EXPECT_EQ(harness.trace, handled ? std::vector<int32_t>{3} : std::vector<int32_t>{});
        EXPECT_EQ(outcome.error, handled ? "" : "Try: no luck");
        const json state = StateJson(harness, tried);
        ASSERT_GE(state["executionLog"].size(), 1u);
        EXPECT_EQ(state["executionLog"][0]["nodeId"], 1);
        EXPECT_FALSE(state["executionLog"][0]["success"].get<bool>());
        EXPECT_EQ(state["executionLog"][0]["errorMessage"], "Try: no luck");
        ASSERT_EQ(tried.executionHistory.size(), 1u);
        EXPECT_EQ(tried.executionHistory[0].success, handled);
        // The message stays in the history entry even in the handled case, where the entry counts
        // as a success and outcome.error is empty.
        EXPECT_EQ(tried.executionHistory[0].errorMessage, "Try: no luck");
    }
}

// A stop request, whichever node it came during, ends the walk there: no further link is
// followed and the run is recorded as stopped.
TEST_F(FlowExecutorRunTest, AStopRequestEndsTheWalkAndTheRunIsRecordedAsStopped)
{
    DefineNodeType(harness, "StopHere", {kExecOut}, [&](const NodeExecutionContext& context) {
        harness.trace.push_back(context.node->id);
        // The request comes from inside a running node, which still finishes and gets its log
        // entry. It takes effect before the next link is followed.
        context.executor->RequestStop();
        return true;
    });
    harness.AddNode(flow, 1, "Step");
    harness.AddNode(flow, 2, "StopHere");
    harness.AddNode(flow, 3, "Step");
    harness.AddNode(flow, 4, "Success");
    harness.Exec(flow, 1, "Out", 2);
    harness.Exec(flow, 2, "Out", 3);
    // This second branch is still pending at node 1 when the request arrives. It shows that the
    // walk ends at the levels above as well, not just below node 2.
    harness.Exec(flow, 1, "Out", 4);

    const RunOutcome outcome = harness.Run(flow, 1);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(outcome.error, FlowExecutor::kStoppedMessage);
    ASSERT_EQ(flow.executionHistory.size(), 1u);
    EXPECT_FALSE(flow.executionHistory[0].success);
    EXPECT_EQ(flow.executionHistory[0].errorMessage, FlowExecutor::kStoppedMessage);
    EXPECT_EQ(LoggedNodeIds(StateJson(harness, flow)), (std::vector<int>{1, 2}));

    // The next run starts without the request.
    harness.trace.clear();
    // Starting at node 3 gives a trace of one entry, because that node has no outgoing links.
    EXPECT_TRUE(harness.Run(flow, 3));
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{3}));
}

// A node that returns false lets the walk go on, but one that throws ends it, so node 3 is not
// reached. The history message wraps the thrown text with the node's type and id, and the node
// still gets a failed log entry.
TEST_F(FlowExecutorRunTest, AnExceptionEndsTheRunAsAFailureAndLeavesTheExecutorUsable)
{
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "Step", {{"Throw", "broken handler"}});
    harness.AddNode(flow, 3, "Step");
    harness.Exec(flow, 1, "Trigger", 2);
    harness.Exec(flow, 2, "Out", 3);

    EXPECT_FALSE(harness.Run(flow, 1));
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{2}));
    ASSERT_EQ(flow.executionHistory.size(), 1u);
    EXPECT_FALSE(flow.executionHistory[0].success);
    EXPECT_EQ(flow.executionHistory[0].errorMessage, "Exception in node Step (2): broken handler");
    const json state = StateJson(harness, flow);
    EXPECT_EQ(state["executionLog"].back()["nodeId"], 2);
    EXPECT_FALSE(state["executionLog"].back()["success"].get<bool>());

    // With the property gone the same graph has to work from the start. A running mark left on
    // node 1 or 2 by the exception would get that node skipped and spoil the trace.
    flow.FindNode(2)->properties.erase("Throw");
    harness.trace.clear();
    EXPECT_TRUE(harness.Run(flow, 1));
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(flow.executionHistory.size(), 2u);
}

TEST_F(FlowExecutorRunTest, RefusalsTouchNoFile)
{
    harness.AddNode(flow, 1, "Nope");

    // The start id is looked up before the run begins, which is why this refusal leaves no record
    // directory and no history entry.
    const RunOutcome missing = harness.Run(flow, 99);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error, "Node not found: 99");
    EXPECT_TRUE(harness.RecordDirectories(flow).empty());
    EXPECT_TRUE(flow.executionHistory.empty());

    // Initialize is not called on this executor, so it has no node registry. Its two refusals add
    // no history either, as the single entry found after the next run shows.
    FlowExecutor uninitialised;
    const RunOutcome refused = uninitialised.ExecuteFromNode(&flow, 1, harness.Paths(), "");
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error, "Invalid flow or node registry");
    EXPECT_FALSE(uninitialised.ExecuteFlow(&flow, harness.Paths()));

    // A start node without a definition is a failed run, recorded as such.
    EXPECT_FALSE(harness.Run(flow, 1));
    ASSERT_EQ(flow.executionHistory.size(), 1u);
    EXPECT_EQ(flow.executionHistory[0].errorMessage, "Node definition not found: Nope");
}

TEST_F(FlowExecutorRunTest, SourceIsLoggedOnceOnlyWhenGiven)
{
    LogCapture log;
    harness.AddNode(flow, 1, "Step");
    EXPECT_TRUE(harness.Run(flow, 1, ""));
    // This count is taken before the second run because the capture covers both.
    EXPECT_EQ(log.Count("ExecuteFromNode: source="), 0u);
    EXPECT_TRUE(harness.Run(flow, 1, "PluginEventScheduler"));
    EXPECT_EQ(log.Count("ExecuteFromNode: source=PluginEventScheduler, flow=testflow, nodeId=1, type=Step"), 1u);
}

TEST_F(FlowExecutorRunTest, ExecuteFlowStartsAtTheFirstEntryNodeOfTheList)
{
    // TriggerFlow stands first in the list but is not an entry type for ExecuteFlow. Of the two
    // that are, CronEvent comes earlier, so the run goes 2, 4 and never touches the branch of node
    // 3.
    harness.AddNode(flow, 1, "TriggerFlow");
    harness.AddNode(flow, 2, "CronEvent");
    harness.AddNode(flow, 3, "ButtonEvent");
    harness.AddNode(flow, 4, "Step");
    harness.AddNode(flow, 5, "Step");
    harness.Exec(flow, 2, "Trigger", 4);
    harness.Exec(flow, 3, "Trigger", 5);

    EXPECT_TRUE(harness.executor.ExecuteFlow(&flow, harness.Paths()));
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{4}));
    EXPECT_EQ(flow.executionHistory.back().triggerType, "CronEvent");
    EXPECT_EQ(flow.executionHistory.back().triggerNodeId, 2);

    Flow& headlessOnly = harness.NewFlow("headless");
    harness.AddNode(headlessOnly, 1, "TriggerFlow");
    harness.AddNode(headlessOnly, 2, "OpenAITriggered");
    // Neither type can start a flow here, yet the attempt is recorded: a failed history entry with
    // node id 0 and a node count of 0, and a record directory that holds no state.json.
    EXPECT_FALSE(harness.executor.ExecuteFlow(&headlessOnly, harness.Paths()));
    ASSERT_EQ(headlessOnly.executionHistory.size(), 1u);
    const ExecutionHistoryEntry& entry = headlessOnly.executionHistory[0];
    EXPECT_EQ(entry.triggerType, "TriggerFlow");
    EXPECT_EQ(entry.triggerNodeId, 0);
    EXPECT_EQ(entry.nodeCount, 0);
    EXPECT_EQ(entry.errorMessage, "No ButtonEvent, CronEvent, or MCPTriggered node found as entry point");
    ASSERT_EQ(harness.RecordDirectories(headlessOnly).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(harness.RecordDirectories(headlessOnly)[0] / "state.json"));
}

TEST_F(FlowExecutorRunTest, DataSourcesRunFirstAndOnlyWhenTheirValueIsMissing)
{
    harness.AddNode(flow, 1, "Step");
    harness.AddNode(flow, 2, "Value", {{"Value", "first"}});
    harness.AddNode(flow, 3, "Value", {{"Value", "second"}});
    // Only the first link into a pin counts.
    harness.Data(flow, 2, "Output", 1, "Input");
    harness.Data(flow, 3, "Output", 1, "Input");

    // No execution link leads to node 2; the executor runs it first because node 1 needs a value
    // for its Input pin. Node 3 is linked to the same pin but came second, so it does not run.
    EXPECT_TRUE(harness.Run(flow, 1));
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(harness.executor.GetSessionState().GetString("node_1_Output"), "first");

    // The value stays in the session state, so the next run does not run the source again.
    harness.trace.clear();
    EXPECT_TRUE(harness.Run(flow, 1));
    EXPECT_EQ(harness.trace, (std::vector<int32_t>{1}));
}

TEST_F(FlowExecutorRunTest, OutcomeKeysDescribeOnlyTheLatestRun)
{
    Flow& failing = harness.NewFlow("failing");
    harness.AddNode(failing, 1, "Failed", {{"StatusCode", "404"}, {"Reason", "Not here"}});
    Flow& passing = harness.NewFlow("passing");
    harness.AddNode(passing, 1, "Success");

    const RunOutcome failed = harness.Run(failing, 1);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.statusCode, 404);
    EXPECT_EQ(failed.failureReason, "Not here");
    ASSERT_EQ(failing.executionHistory.size(), 1u);
    EXPECT_FALSE(failing.executionHistory[0].success);
    EXPECT_EQ(failing.executionHistory[0].errorMessage, "Not here");

    // Both runs use the same session state, so what the failing run stored must be reset in
    // between. A status of 404 or a reason of "Not here" in this outcome would be left over from
    // the run before; 500 is the status of a run in which no node sets one.
    const RunOutcome passed = harness.Run(passing, 1);
    EXPECT_TRUE(passed);
    EXPECT_EQ(passed.statusCode, 500);
    EXPECT_EQ(passed.failureReason, "");
    EXPECT_EQ(harness.executor.GetSessionState().GetString("_flow_result"), "success");
    EXPECT_TRUE(passing.executionHistory[0].success);
}

// A script engine that records what it is given and answers with fixed outputs.
class FakeScriptExecutor : public ScriptExecutor
{
public:
    void SetNodeRegistry(NodeRegistry*) override {}
    void Initialize() override {}
    Status ExecuteFile(const NodeExecutionContext& context, const std::string& path,
                       const std::map<std::string, std::string>& in, std::map<std::string, std::string>& out) override
    {
        contextFlow = context.flow;
        scriptPath = path;
        inputs = in;
        // The output is filled in before the result is decided, so a call that fails has written
        // it too.
        out["Result"] = "done";
        return succeed ? Status::Ok() : Status::Failure("script said no");
    }
    void RequestStop() override {}
    void BeginRun() override {}

    // Read on each ExecuteFile call, so a test can flip it between two runs.
    bool succeed = true;
    Flow* contextFlow = nullptr;
    std::string scriptPath;
    std::map<std::string, std::string> inputs;
};

TEST(FlowExecutorScriptTest, ScriptBackedNodesRunTheFlowsOwnScriptWithLinkedInputs)
{
    FlowHarness harness;
    auto definition = std::make_shared<NodeDefinition>();
    definition->type = "Custom";
    definition->inputs = {{"Text", "string"}, {"Count", "number"}};
    definition->outputs = {{"Result", "string"}};
    definition->script = "custom.lua";
    // Only the definition is registered, without an execution handler, so the node's work comes
    // from its script file.
    harness.registry.RegisterNodeDefinition(definition);

    Flow& flow = harness.NewFlow();
    // The same file name exists in the shared folder and in the flow's own one. The path that the
    // fake engine receives later shows that the flow's copy wins.
    harness.m_Dir.WriteFile("flows/nodes/custom.lua", "-- global");
    harness.m_Dir.WriteFile("flows/testflow/nodes/custom.lua", "-- local");
    // Count is given as a property and Text arrives through a data link. The script must get both
    // in a single map, as strings.
    harness.AddNode(flow, 1, "Custom", {{"Count", "3"}});
    harness.AddNode(flow, 2, "Value", {{"Value", "hello"}});
    harness.Data(flow, 2, "Output", 1, "Text");

    // Without the engine the node fails and says why.
    const RunOutcome noEngine = harness.Run(flow, 1);
    EXPECT_FALSE(noEngine);
    EXPECT_NE(noEngine.error.find("Luau script engine not available"), std::string::npos);

    auto engine = std::make_unique<FakeScriptExecutor>();
    // Ownership passes to the executor on the next line, so the test keeps this raw pointer to
    // look at the fake afterwards. It stays valid while the executor holds the engine.
    FakeScriptExecutor* fake = engine.get();
    harness.executor.SetScriptExecutor(std::move(engine));
    EXPECT_TRUE(harness.Run(flow, 1));
    EXPECT_EQ(fake->scriptPath, flow.directory + "/nodes/custom.lua");
    EXPECT_EQ(fake->inputs, (std::map<std::string, std::string>{{"Count", "3"}, {"Text", "hello"}}));
    EXPECT_EQ(fake->contextFlow, &flow);
    // An output of the script lands in two places: in the session state under a key with the
    // node's id, and in the properties of the node itself.
    EXPECT_EQ(harness.executor.GetSessionState().GetString("node_1_Result"), "done");
    EXPECT_EQ(flow.FindNode(1)->properties["Result"], "done");

    fake->succeed = false;
    const RunOutcome refusedByScript = harness.Run(flow, 1);
    EXPECT_FALSE(refusedByScript);
    EXPECT_EQ(refusedByScript.error, "script said no");
}

TEST(FlowExecutorScriptTest, AMissingScriptIsSkippedWithAWarning)
{
    LogCapture log;
    FlowHarness harness;
    auto definition = std::make_shared<NodeDefinition>();
    definition->type = "Custom";
    definition->script = "absent.lua";
    harness.registry.RegisterNodeDefinition(definition);
    Flow& flow = harness.NewFlow();
    harness.AddNode(flow, 1, "Custom");

    // No engine is installed in this test either, yet the run succeeds. The file is therefore
    // looked for before the engine is needed, and a missing file, unlike a missing engine, does
    // not fail the node.
    EXPECT_TRUE(harness.Run(flow, 1));
    EXPECT_EQ(log.Count("Script file not found for Custom: "), 1u);
}

TEST(FlowExecutorThreadTest, RunsFromTwoThreadsAreSerialised)
{
    FlowHarness harness;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    DefineNodeType(harness, "Slow", {kExecOut}, [&](const NodeExecutionContext& context) {
        // fetch_add returns the value from before the addition, so anything but 0 means that
        // another thread is inside a Slow node at this moment.
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        // The pause widens the window in which two runs that were not serialised would meet.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        context.sessionState->SetString("last", std::to_string(context.node->id));
        inside.fetch_sub(1);
        return true;
    });
    Flow& first = harness.NewFlow("first");
    Flow& second = harness.NewFlow("second");
    for (Flow* flow : {&first, &second})
    {
        harness.AddNode(*flow, 1, "ButtonEvent");
        harness.AddNode(*flow, 2, "Slow");
        harness.AddNode(*flow, 3, "Slow");
        harness.Exec(*flow, 1, "Trigger", 2);
        harness.Exec(*flow, 2, "Out", 3);
    }

    RunOutcome firstOutcome;
    RunOutcome secondOutcome;
    // Each thread writes only its own outcome and both are joined before the outcomes are read, so
    // these need no lock.
    std::thread a([&] { firstOutcome = harness.Run(first, 1); });
    std::thread b([&] { secondOutcome = harness.Run(second, 1); });
    a.join();
    b.join();

    EXPECT_TRUE(firstOutcome);
    EXPECT_TRUE(secondOutcome);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(first.executionHistory.size(), 1u);
    EXPECT_EQ(second.executionHistory.size(), 1u);
    // One event and two Slow nodes make 3 for each flow. A call from a second thread thus waits
    // for a run of its own and does not join the active one, as a call on the running thread does.
    EXPECT_EQ(first.executionHistory[0].nodeCount, 3);
    EXPECT_EQ(second.executionHistory[0].nodeCount, 3);
    EXPECT_EQ(firstOutcome.statusCode, 500);
    EXPECT_EQ(secondOutcome.statusCode, 500);
}

// A run started from another thread (MCP, cron, the assistant) while the editor changes, renames,
// saves and finally closes the same flow: the run keeps the flow alive and the edits wait for it,
// so nothing races (the suite runs clean under ThreadSanitizer) and no edit or history entry is lost.
TEST(FlowExecutorThreadTest, AFlowEditedRenamedAndClosedWhileAnotherThreadRunsIt)
{
    FlowHarness harness;
    auto flow = std::make_shared<Flow>();
    flow->name = "shared";
    flow->directory = (std::filesystem::path(harness.FlowsDirectory()) / "shared").string();
    std::filesystem::create_directories(flow->directory);
    harness.AddNode(*flow, 1, "ButtonEvent");
    harness.AddNode(*flow, 2, "Step", {{"Value", "v"}});
    harness.Exec(*flow, 1, "Trigger", 2);
    const std::string path = (std::filesystem::path(flow->directory) / "flow.json").string();

    constexpr int kRuns = 20;
    constexpr int kEdits = 20;
    std::atomic<int> succeeded{0};
    std::weak_ptr<Flow> watch = flow;
    // The capture copies the shared pointer, so the runner has its own hold on the flow, whatever
    // the editor does with the other one.
    std::thread runner([&, running = flow]() {
        for (int i = 0; i < kRuns; ++i)
            succeeded += harness.executor.ExecuteFlow(running, harness.Paths()).success;
    });
    // Moving the pointer in leaves the test function without a reference of its own, so only the
    // two threads keep the flow alive. The lambda is mutable because it resets the captured
    // pointer.
    std::thread editor([&, edited = std::move(flow)]() mutable {
        for (int i = 0; i < kEdits; ++i)
        {
            // Held across the rename, the new node and the save, so that a run never meets a
            // half-made edit and the file is written from a consistent flow.
            std::lock_guard<std::recursive_mutex> lock(edited->lock.Mutex());
            edited->name = "renamed " + std::to_string(i);
            FlowNode note;
            // Starts at 100 to stay clear of the flow's own nodes 1 and 2.
            note.id = 100 + i;
            note.type = "Value";
            edited->AddNode(note);
            Flow::SaveToFile(edited.get(), path);
        }
        edited.reset(); // the editor closes the flow while runs may still be going
    });
    editor.join();
    runner.join();

    EXPECT_EQ(succeeded.load(), kRuns);
    // The runner's copy of the pointer goes away with its thread, so both joins have to come
    // before this check.
    EXPECT_TRUE(watch.expired()) << "the flow is freed once the last run let go of it";
    const std::unique_ptr<Flow> saved = Flow::LoadFromFile(path);
    ASSERT_NE(saved, nullptr);
    // The 2 original nodes and 20 added ones make 22. Whichever side wrote the file last, it has
    // to hold the editor's nodes as well as an entry for each of the 20 runs.
    EXPECT_EQ(saved->nodes.size(), 2u + kEdits);
    EXPECT_EQ(saved->executionHistory.size(), static_cast<size_t>(kRuns));
}

// A node that hands work to a background thread, like the Commandline node's command. The work
// waits until the Continue path has run (or gives up after 5 s), so the order is deterministic
// however loaded the machine is: an executor that waited for the work first would see it time out.
class TestAsyncNodeType : public AsyncNodeType
{
public:
    TestAsyncNodeType(FlowExecutor* executor, std::atomic<bool>* workDone, std::atomic<bool>* continueRan)
        : AsyncNodeType(Definition()), m_Executor(executor), m_WorkDone(workDone), m_ContinueRan(continueRan)
    {
    }
    // Static because the constructor needs it for the base class before the object exists, and
    // RegisterAsyncNode calls it without an object.
    static NodeDefinition Definition()
    {
        return {.type = "TestAsync",
                .name = "TestAsync",
                .category = "Test",
                .executionInputs = {kExecIn},
                .executionOutputs = {kExecContinue, kExecSuccess, kExecFailed},
                .color = {1, 2, 3}};
    }

    bool Execute(const NodeExecutionContext& context) override
    {
        EXPECT_EQ(context.executor, m_Executor);
        // The outcome and the id are copied out here because the work runs later on another
        // thread; it captures no reference to the context or the node.
        const bool succeed = context.node->properties["Outcome"] == "ok";
        const int32_t id = context.node->id;
        return StartWork(
            context,
            [succeed, id, workDone = m_WorkDone, continueRan = m_ContinueRan]() -> FlowExecutor::BackgroundFinish {
                // The deadline turns a wrong order into a failed check instead of a hang: once it
                // has passed, workDone is set before the Continue path has run, and Observe then
                // reads true.
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!continueRan->load() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                workDone->store(true);
                // The work itself leaves the session state alone and returns this second step,
                // which is handed the state. Its result selects the path that follows: "ok" leads
                // along Success to node 3, "bad" along Failed to node 4.
                return [succeed, id](SessionState& state) {
                    state.SetBool("async_" + std::to_string(id) + "_completed", true);
                    return succeed;
                };
            });
    }

private:
    // None of the three pointers is owned. The executor and both flags have to outlive the
    // background work that uses them.
    FlowExecutor* m_Executor;
    std::atomic<bool>* m_WorkDone;
    std::atomic<bool>* m_ContinueRan;
};

void RegisterAsyncNode(FlowHarness& harness, std::atomic<bool>* workDone, std::atomic<bool>* continueRan)
{
    // The definition and the handler are registered separately and belong together only through
    // the type name, so the string below must match the type in Definition.
    harness.registry.RegisterNodeDefinition(std::make_shared<NodeDefinition>(TestAsyncNodeType::Definition()));
    harness.registry.RegisterExecutionHandler(
        "TestAsync", std::make_shared<TestAsyncNodeType>(&harness.executor, workDone, continueRan));
}

TEST(FlowExecutorAsyncTest, BackgroundWorkRunsContinueAtOnceThenItsOutcomePath)
{
    struct Case
    {
        const char* outcome;
        std::vector<int32_t> expectedTrace;
    };
    const Case cases[] = {
        {"ok", {2, 3}},
        {"bad", {2, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.outcome);
        FlowHarness harness;
        std::atomic<bool> workDone{false};
        std::atomic<bool> continueRan{false};
        // Starts as true so that the check after the run also fails if Observe was never reached.
        bool doneWhenContinueRan = true;
        RegisterAsyncNode(harness, &workDone, &continueRan);
        DefineNodeType(harness, "Observe", {}, [&](const NodeExecutionContext& context) {
            harness.trace.push_back(context.node->id);
            doneWhenContinueRan = workDone.load();
            continueRan.store(true);
            return true;
        });
        Flow& flow = harness.NewFlow();
        harness.AddNode(flow, 1, "TestAsync", {{"Outcome", c.outcome}});
        harness.AddNode(flow, 2, "Observe");
        harness.AddNode(flow, 3, "Step");
        harness.AddNode(flow, 4, "Step");
        harness.Exec(flow, 1, "Success", 3);
        harness.Exec(flow, 1, "Failed", 4);
        // Linked last on purpose: node 2 still has to run first, so its place in the trace cannot
        // come from link order.
        harness.Exec(flow, 1, "Continue", 2);

        // Run must not return before the background work and its outcome path are done, since the
        // trace and the state are read right after it. The "bad" case counts as a success as well,
        // because its Failed output is linked.
        EXPECT_TRUE(harness.Run(flow, 1));
        EXPECT_FALSE(doneWhenContinueRan);
        EXPECT_EQ(harness.trace, c.expectedTrace);
        EXPECT_TRUE(harness.executor.GetSessionState().GetBool("async_1_completed"));
        EXPECT_TRUE(StateJson(harness, flow)["state"]["async_1_completed"].get<bool>());
    }
}

// A node picks the execution output the run goes on from; the executor follows only its links,
// logging the node's own line for each when it gave one.
TEST_F(FlowExecutorRunTest, NodesChooseTheExecutionOutputsThatFollow)
{
    struct Case
    {
        const char* name;
        const char* pin; // null: the node chooses nothing
        const char* line;
        std::vector<int32_t> expectedTrace;
    };
    // The traces follow from the links made below: Continue leads to 2 and 3, Success to 4 and
    // Failed to 5. A pin name that is empty is still a choice and follows nothing, whereas a null
    // pin skips the choice and leaves the outputs open.
    const Case cases[] = {
        {"nothing chosen follows every output", nullptr, "", {2, 3, 4, 5}},
        {"Continue", "Continue", "", {2, 3}},
        {"Success with its own line", "Success", "Chooser: going on with Success", {4}},
        {"Failed", "Failed", "", {5}},
        {"none", "", "", {}},
    };
    // The node type is registered once for all cases, so its body reads the current case through
    // this pointer. The loop has to set it before each run.
    const Case* current = nullptr;
    DefineNodeType(harness, "Chooser", {kExecContinue, kExecSuccess, kExecFailed},
                   [&current](const NodeExecutionContext& context) {
                       if (current->pin)
                           context.ChooseOutput(current->pin, current->line);
                       return true;
                   });
    harness.AddNode(flow, 1, "Chooser");
    for (int32_t id = 2; id <= 5; ++id)
        harness.AddNode(flow, id, "Step");
    harness.Exec(flow, 1, "Continue", 2);
    harness.Exec(flow, 1, "Continue", 3);
    harness.Exec(flow, 1, "Success", 4);
    harness.Exec(flow, 1, "Failed", 5);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        current = &c;
        harness.trace.clear();

        EXPECT_TRUE(harness.Run(flow, 1));
        EXPECT_EQ(harness.trace, c.expectedTrace);
        if (*c.line)
        {
            // The node's own line replaces the executor's general one for that link, so the first
            // must appear once and the second not at all.
            EXPECT_EQ(log.Count(c.line), 1u);
            EXPECT_EQ(log.Count("Following execution link: fromPin=exec_out_Success"), 0u);
        }
    }
}

// The flow's .env may read process variables only when the EnvAccess setting allows it.
TEST_F(FlowExecutorRunTest, FlowEnvironmentReadsProcessVariablesOnlyWithEnvAccess)
{
    ::setenv("VESK_TEST_PROCESS_SECRET", "from-process", 1);
    ConfigManager settings;
    // Initialised again with the same registry, now together with settings. The loop below changes
    // this very object between runs, so it has to stay alive for as long as the executor runs
    // flows.
    harness.executor.Initialize(&harness.registry, &settings);
    harness.m_Dir.WriteFile("flows/testflow/.env", "COPY=${VESK_TEST_PROCESS_SECRET}\n");
    std::string seen = "unset";
    DefineNodeType(harness, "ReadEnv", {kExecOut}, [&](const NodeExecutionContext& context) {
        // The fallback differs from both expected results and from the initial "unset", so a key
        // that was not loaded and a node that did not run can be told apart when the check fails.
        seen = context.environment->Get("COPY", "missing");
        return true;
    });
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "ReadEnv");
    harness.Exec(flow, 1, "Trigger", 2);
    // The setting is read at the start of every run.
    for (bool envAccess : {false, true})
    {
        settings.m_EnvAccess = envAccess;
        seen = "unset";
        EXPECT_TRUE(harness.Run(flow, 1));
        EXPECT_EQ(seen, envAccess ? "from-process" : "") << "EnvAccess " << envAccess;
    }
    ::unsetenv("VESK_TEST_PROCESS_SECRET");
}
} // namespace
