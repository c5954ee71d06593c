/*
 * Exercises the DoN and Foreach loop nodes at two levels. The probe tests run one node by itself:
 * Run enters it from outside, Reenter takes the loop's next step, and the outputs, log, error and
 * stored session state are compared after the calls. The flow tests wire a loop into a small graph
 * through LoopHarness, run it from the trigger node and compare the ordered list of what the
 * Record nodes noted. Call order matters in the probe tests, because a Reenter continues from the
 * state that earlier calls on the same probe left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "engine/NodeExecutionContext.h"
#include "engine/SessionState.h"
#include "nodes/BuiltinNodes.h"
#include "support/engine/FlowHarness.h"
#include "support/engine/TestNodeTypes.h"
#include "support/nodes/NodeProbe.h"

namespace
{
using Outputs = std::map<std::string, std::string>;

// The full built-in table plus a "Record" node that notes its "Input" each time it runs.
struct LoopHarness
{
    // The Record callback captures `this`, so a LoopHarness has to stay where it was built: a
    // copied or moved one would still have its callback writing into the old object. The tests
    // keep it as a local and pass it by reference.
    LoopHarness()
    {
        harness.registry.Initialize(BuiltinNodeTable());
        RegisterLambdaNodeType(harness.registry,
                               {.type = "Record",
                                .name = "Record",
                                .category = "Test",
                                .inputs = {{"Input", "string"}},
                                .executionInputs = {kExecIn},
                                .executionOutputs = {kExecOut},
                                .color = {1, 2, 3}},
                               [this](const NodeExecutionContext& context) {
                                   // The address of a local serves as a measure of the current
                                   // stack depth. An executor that recursed once per iteration
                                   // would push this address further away on every run, widening
                                   // the gap between lowest and highest.
                                   int marker = 0;
                                   // Addresses of locals from different calls have no defined
                                   // order as pointers, so they are compared as integers.
                                   const auto address = reinterpret_cast<uintptr_t>(&marker);
                                   lowestStack = std::min(lowestStack, address);
                                   highestStack = std::max(highestStack, address);
                                   ++runs;
                                   // An entry is "node id:input", so the list shows both the order
                                   // of the runs and what each one received. "3:1" means node 3
                                   // was given 1, and "4:" means node 4 was given empty text.
                                   if (keepValues)
                                       values.push_back(std::to_string(context.node->id) + ":" +
                                                        context.GetInput("Input", ""));
                                   return true;
                               });
    }
    FlowHarness harness;
    std::vector<std::string> values;
    bool keepValues = true;
    int64_t runs = 0;
    // The two bounds start at opposite extremes so that the first run sets both. With no run at
    // all the unsigned difference 0 - UINTPTR_MAX wraps to 1, which looks like a tiny stack, so a
    // stack check needs a check of `runs` beside it.
    uintptr_t lowestStack = UINTPTR_MAX;
    uintptr_t highestStack = 0;
};

// TriggerFlow 1 -> loop 2; its Do runs Record 3 (fed from `pin`), which links back into the loop's
// Continue input when `linkBack`; its Continue runs Record 4 (fed from the same pin).
Flow& SimpleLoop(LoopHarness& h, const std::string& type, const Outputs& properties, const std::string& pin,
                 bool linkBack)
{
    Flow& flow = h.harness.NewFlow();
    h.harness.AddNode(flow, 1, "TriggerFlow");
    h.harness.AddNode(flow, 2, type, properties);
    h.harness.AddNode(flow, 3, "Record");
    h.harness.AddNode(flow, 4, "Record");
    h.harness.Exec(flow, 1, "Trigger", 2);
    h.harness.Exec(flow, 2, "Do", 3);
    // With this link the body hands control back to the loop explicitly; without it the body
    // simply ends and the loop has to go on by itself. Tests that try both expect identical
    // values.
    if (linkBack)
        h.harness.Exec(flow, 3, "Out", 2, "Continue");
    h.harness.Exec(flow, 2, "Continue", 4);
    // Both Records read the same pin, so Record 4 reveals what the loop leaves there when it
    // finishes, not the value of the last pass.
    h.harness.Data(flow, 2, pin, 3, "Input");
    h.harness.Data(flow, 2, pin, 4, "Input");
    return flow;
}
}

// Steps through a loop of N = 3 call by call. Remaining is N - Current + 1 and still counts the
// pass being emitted, so the pairs run 1/3, 2/2, 3/1. The fourth call ends the loop: it returns
// true with 4/0, and IsLast stays true because Current has not dropped below N.
TEST(DoNTest, EmitsEachIterationThenEndsOnTheCallAfterTheLast)
{
    NodeProbe probe;
    const NodeProbeResult first = probe.Run("DoN", {{"N", "3"}});
    ASSERT_TRUE(first.returned) << first.error;
    EXPECT_EQ(first.outputs, (Outputs{{"Current", "1"}, {"Remaining", "3"}, {"IsFirst", "true"}, {"IsLast", "false"}}));
    EXPECT_EQ(first.log, (std::vector<std::string>{"DoN: Initialized loop with N=3", "DoN: Iteration 1 of 3"}));
    const Outputs expected[] = {
        {{"Current", "2"}, {"Remaining", "2"}, {"IsFirst", "false"}, {"IsLast", "false"}},
        {{"Current", "3"}, {"Remaining", "1"}, {"IsFirst", "false"}, {"IsLast", "true"}},
        {{"Current", "4"}, {"Remaining", "0"}, {"IsFirst", "false"}, {"IsLast", "true"}},
    };
    for (const Outputs& outputs : expected)
    {
        const NodeProbeResult next = probe.Reenter();
        EXPECT_TRUE(next.returned);
        EXPECT_EQ(next.outputs, outputs);
    }
    // State keys end in the node's id and a field name: id 1 for the probed node here, id 2 in the
    // SimpleLoop flows. That keeps several loops in one session apart. After the closing call the
    // count rests at 4, one past the total.
    EXPECT_EQ(probe.state.GetString("don_1_mode"), "complete");
    EXPECT_EQ(probe.state.GetNumber("don_1_count"), 4.0);
    EXPECT_EQ(probe.state.GetNumber("don_1_total"), 3.0);

    // Reentry does not revive a finished loop. It fails and writes no outputs; a new entry from
    // outside is what starts one.
    const NodeProbeResult after = probe.Reenter();
    EXPECT_FALSE(after.returned);
    EXPECT_EQ(after.error, "DoN: Loop state not found or completed");
    EXPECT_TRUE(after.outputs.empty());
}

// N is read as a leading whole number, so "3.9" and "3abc" both give 3, and a leading blank or
// plus sign is accepted. Text with no number in front, or with one too large, is invalid. A
// readable number below 1 gets the other message, and so does a missing N, whereas an empty N
// counts as invalid.
TEST(DoNTest, ReadsNByTheCountRule)
{
    struct Case
    {
        std::map<std::string, std::string> properties;
        std::string error; // empty: the loop starts
        double total = 0;
    };
    const Case cases[] = {
        {{{"N", "3.9"}}, "", 3},
        {{{"N", " 3"}}, "", 3},
        {{{"N", "3abc"}}, "", 3},
        {{{"N", "+7"}}, "", 7},
        {{{"N", "1"}}, "", 1},
        {{{"N", "0"}}, "DoN: N must be greater than 0"},
        {{{"N", "-5"}}, "DoN: N must be greater than 0"},
        {{}, "DoN: N must be greater than 0"},
        {{{"N", ""}}, "DoN: Invalid N value"},
        {{{"N", "abc"}}, "DoN: Invalid N value"},
        {{{"N", "99999999999"}}, "DoN: Invalid N value"},
    };
    for (const Case& c : cases)
    {
        NodeProbe probe;
        const NodeProbeResult r = probe.Run("DoN", c.properties);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.returned, c.error.empty());
        if (c.error.empty())
            EXPECT_EQ(probe.state.GetNumber("don_1_total"), c.total);
        else
        {
            // A refused start must leave no state behind, otherwise a later Reenter could find a
            // loop that was never begun.
            EXPECT_FALSE(probe.state.Contains("don_1_mode"));
            EXPECT_TRUE(r.outputs.empty());
        }
    }

    // Re-entered without a loop of its own.
    NodeProbe probe;
    probe.Run("DoN", {{"N", "0"}});
    EXPECT_EQ(probe.Reenter().error, "DoN: Loop state not found or completed");

    // Entered from outside while iterating: starts over with the N read now.
    NodeProbe restart;
    // After Run and one Reenter the loop of 5 stands at Current 2, Remaining 4. The second Run
    // gives 1 and 2, so neither the old position nor the old total survives.
    restart.Run("DoN", {{"N", "5"}});
    restart.Reenter();
    const NodeProbeResult again = restart.Run("DoN", {{"N", "2"}});
    EXPECT_EQ(again.outputs.at("Current"), "1");
    EXPECT_EQ(again.outputs.at("Remaining"), "2");
}

TEST(DoNTest, RunsItsBodyNTimesThenItsContinuePathOnce)
{
    for (const bool linkBack : {true, false})
    {
        for (const int n : {1, 3})
        {
            SCOPED_TRACE(std::to_string(n) + (linkBack ? " linked back" : " open body"));
            LoopHarness h;
            Flow& flow = SimpleLoop(h, "DoN", {{"N", std::to_string(n)}}, "Current", linkBack);
            EXPECT_TRUE(h.harness.Run(flow, 1));
            std::vector<std::string> expected;
            for (int i = 1; i <= n; ++i)
                expected.push_back("3:" + std::to_string(i));
            // The closing call sets the outputs before the Continue path runs, so Record 4 sees N
            // + 1. For N = 3 the whole list is 3:1, 3:2, 3:3, 4:4.
            expected.push_back("4:" + std::to_string(n + 1));
            EXPECT_EQ(h.values, expected);
            EXPECT_EQ(h.harness.executor.GetSessionState().GetString("don_2_mode"), "complete");
        }
    }

    // N = 0 fails the node and never enters the body; the run goes on past the loop.
    LoopHarness h;
    Flow& flow = SimpleLoop(h, "DoN", {{"N", "0"}}, "Current", true);
    const RunOutcome outcome = h.harness.Run(flow, 1);
    EXPECT_FALSE(outcome);
    // Counts only entries of node 3, the body, by the first character of the entry. What Record 4
    // noted after the failure is deliberately not pinned down here.
    EXPECT_EQ(std::count_if(h.values.begin(), h.values.end(), [](const std::string& v) { return v[0] == '3'; }), 0);
    EXPECT_EQ(outcome.error, "DoN: N must be greater than 0");
}

// One million body runs plus one Continue run make 1,000,001. The bound of 1024 bytes is far below
// one byte per iteration, so any stack use that grows with the loop count fails the test.
TEST(DoNSlow, AMillionIterationsRunInConstantStack)
{
    LoopHarness h;
    // Values are not stored, as a million strings would add nothing to a test that needs just the
    // count and the stack bounds.
    h.keepValues = false;
    Flow& flow = SimpleLoop(h, "DoN", {{"N", "1000000"}}, "Current", true);
    flow.directory.clear(); // no record files: a million entries would only measure the disk
    EXPECT_TRUE(h.harness.Run(flow, 1));
    EXPECT_EQ(h.runs, 1000001);
    EXPECT_LT(h.highestStack - h.lowestStack, 1024u);
}

// Index counts from 0, unlike DoN's Current, and Value is the item as compact JSON text. The call
// after the last item ends the loop with Index equal to the size and Value "null", and Key stays
// empty for arrays.
TEST(ForeachTest, EmitsArrayElementsAndObjectMembersInKeyOrder)
{
    NodeProbe probe;
    const NodeProbeResult first = probe.Run("Foreach", {{"Collection", R"([10, "t", [1, {"b":2, "a":1}]])"}});
    ASSERT_TRUE(first.returned) << first.error;
    EXPECT_EQ(first.outputs,
              (Outputs{{"Key", ""}, {"Index", "0"}, {"Value", "10"}, {"IsFirst", "true"}, {"IsLast", "false"}}));
    EXPECT_EQ(first.log,
              (std::vector<std::string>{"Foreach: Initialized loop with 3 items", "Foreach: Iteration 0 of 3"}));
    // The quotes belong to the value: a string item is handed on as JSON, which keeps "10" the
    // text distinct from 10 the number.
    EXPECT_EQ(probe.Reenter().outputs.at("Value"), "\"t\"");
    const NodeProbeResult last = probe.Reenter();
    // The inner object went in as b, a and comes out as a, b, because nlohmann::json keeps object
    // members sorted by key.
    EXPECT_EQ(
        last.outputs,
        (Outputs{
            {"Key", ""}, {"Index", "2"}, {"Value", R"([1,{"a":1,"b":2}])"}, {"IsFirst", "false"}, {"IsLast", "true"}}));
    const NodeProbeResult end = probe.Reenter();
    EXPECT_EQ(end.outputs,
              (Outputs{{"Key", ""}, {"Index", "3"}, {"Value", "null"}, {"IsFirst", "false"}, {"IsLast", "true"}}));
    EXPECT_EQ(end.log, (std::vector<std::string>{"Foreach: Loop completed"}));
    EXPECT_EQ(probe.Reenter().error, "Foreach: Loop state not found or completed");

    // The state a session reader sees: the collection, the mode and the position.
    const nlohmann::json state = probe.state.GetJson("foreach_1_state");
    EXPECT_EQ(state.at("mode"), "complete");
    EXPECT_EQ(state.at("type"), "array");
    EXPECT_EQ(state.at("index"), 3);
    EXPECT_EQ(state.at("size"), 3);
    EXPECT_EQ(state.at("collection").size(), 3u);

    NodeProbe object;
    const NodeProbeResult b = object.Run("Foreach", {{"Collection", R"({"b": 1, "a": 2})"}});
    EXPECT_EQ(b.outputs,
              (Outputs{{"Key", "a"}, {"Index", "0"}, {"Value", "2"}, {"IsFirst", "true"}, {"IsLast", "false"}}));
    EXPECT_EQ(object.Reenter().outputs,
              (Outputs{{"Key", "b"}, {"Index", "1"}, {"Value", "1"}, {"IsFirst", "false"}, {"IsLast", "true"}}));
    const nlohmann::json objectState = object.state.GetJson("foreach_1_state");
    EXPECT_EQ(objectState.at("keys"), nlohmann::json::array({"a", "b"}));
    // Two calls have emitted both keys and keyIndex is already 2, so it points past the item just
    // handed out rather than at it.
    EXPECT_EQ(objectState.at("keyIndex"), 2);

    // An empty collection finishes on the entry call itself. With no item to emit, IsFirst and
    // IsLast are both true, and both log lines come from that single call.
    for (const char* empty : {"[]", "{}"})
    {
        NodeProbe none;
        const NodeProbeResult r = none.Run("Foreach", {{"Collection", empty}});
        EXPECT_TRUE(r.returned);
        EXPECT_EQ(r.outputs,
                  (Outputs{{"Key", ""}, {"Index", "0"}, {"Value", "null"}, {"IsFirst", "true"}, {"IsLast", "true"}}));
        EXPECT_EQ(r.log,
                  (std::vector<std::string>{"Foreach: Initialized loop with 0 items", "Foreach: Loop completed"}));
    }
}

TEST(ForeachTest, RefusesWhatIsNotACollection)
{
    struct Case
    {
        std::map<std::string, std::string> properties;
        std::string errorStart;
    };
    // Blank text passes the check for a missing collection and fails in the parser, while 42 or
    // null parses well and is refused for its kind.
    const Case cases[] = {
        {{}, "Foreach: Collection is required"},
        {{{"Collection", ""}}, "Foreach: Collection is required"},
        {{{"Collection", "  "}}, "Foreach: Invalid JSON collection: [json.exception.parse_error"},
        {{{"Collection", "[1, 2"}}, "Foreach: Invalid JSON collection: [json.exception.parse_error"},
        {{{"Collection", "abc"}}, "Foreach: Invalid JSON collection: "},
        {{{"Collection", "42"}}, "Foreach: Collection must be an array or object"},
        {{{"Collection", "\"text\""}}, "Foreach: Collection must be an array or object"},
        {{{"Collection", "null"}}, "Foreach: Collection must be an array or object"},
    };
    for (const Case& c : cases)
    {
        NodeProbe probe;
        const NodeProbeResult r = probe.Run("Foreach", c.properties);
        EXPECT_FALSE(r.returned);
        // rfind with position 0 can match only at the very start, so a result of 0 means "starts
        // with". The tail of the message is the JSON library's wording and is not compared.
        EXPECT_EQ(r.error.rfind(c.errorStart, 0), 0u) << r.error;
        EXPECT_FALSE(probe.state.Contains("foreach_1_state"));
        EXPECT_TRUE(r.outputs.empty());
    }
}

TEST(ForeachTest, RunsItsBodyPerItemThenItsContinuePathOnce)
{
    struct Case
    {
        std::string collection;
        std::string pin;
        std::vector<std::string> values;
    };
    // Every list ends with the Continue run, which sees "null" on Value or empty text on Key. An
    // empty collection skips the body, so that run is the only one.
    const Case cases[] = {
        {"[10, 20]", "Value", {"3:10", "3:20", "4:null"}},
        {R"({"b": "x", "a": "y"})", "Key", {"3:a", "3:b", "4:"}},
        {"[]", "Value", {"4:null"}},
    };
    for (const bool linkBack : {true, false})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.collection + (linkBack ? " linked back" : " open body"));
            LoopHarness h;
            Flow& flow = SimpleLoop(h, "Foreach", {{"Collection", c.collection}}, c.pin, linkBack);
            EXPECT_TRUE(h.harness.Run(flow, 1));
            EXPECT_EQ(h.values, c.values);
        }
    }
}

// DoN 2 (N 3) runs Foreach 5 over [a, b] in its body; Foreach's body is Record 6, its Continue
// path Record 7, which leads back into DoN. The inner loop starts over on every outer iteration.
TEST(LoopNodesTest, NestedLoopsKeepSeparateStates)
{
    LoopHarness h;
    FlowHarness& fh = h.harness;
    Flow& flow = fh.NewFlow();
    fh.AddNode(flow, 1, "TriggerFlow");
    fh.AddNode(flow, 2, "DoN", {{"N", "3"}});
    fh.AddNode(flow, 5, "Foreach", {{"Collection", R"(["a","b"])"}});
    fh.AddNode(flow, 6, "Record");
    fh.AddNode(flow, 7, "Record");
    // Record 8 hangs on DoN's own Continue path and so runs once, after the last outer pass.
    fh.AddNode(flow, 8, "Record");
    fh.Exec(flow, 1, "Trigger", 2);
    fh.Exec(flow, 2, "Do", 5);
    fh.Exec(flow, 5, "Do", 6);
    fh.Exec(flow, 6, "Out", 5, "Continue");
    fh.Exec(flow, 5, "Continue", 7);
    // Foreach takes its Continue path only when its items are used up, so this link starts the
    // next outer pass after the inner loop has ended.
    fh.Exec(flow, 7, "Out", 2, "Continue");
    fh.Exec(flow, 2, "Continue", 8);
    fh.Data(flow, 5, "Value", 6, "Input");
    fh.Data(flow, 2, "Current", 7, "Input");
    fh.Data(flow, 2, "Current", 8, "Input");

    EXPECT_TRUE(fh.Run(flow, 1));
    // Each outer pass i gives 6:"a", 6:"b", 7:i, then 8:4 closes the run. The second pass works
    // only if entering Foreach from DoN replaces the completed state of the first pass.
    EXPECT_EQ(h.values, (std::vector<std::string>{"6:\"a\"", "6:\"b\"", "7:1", "6:\"a\"", "6:\"b\"", "7:2", "6:\"a\"",
                                                  "6:\"b\"", "7:3", "8:4"}));
}
