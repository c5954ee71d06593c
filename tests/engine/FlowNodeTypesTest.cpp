/*
 * Runs the built-in branch, result, event and session state nodes in small flows and checks what
 * they leave behind. FlowHarness supplies the registry, the executor and the flow; "Step" nodes
 * record their ids in harness.trace, which shows the path control took. Data results are read from
 * the executor's session state, where a node's output appears under a key such as node_2_Value,
 * and failures from the RunOutcome. LogCapture must exist before the run whose lines it is to
 * count.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/BuiltinNodeList.h"
#include "engine/EventNodeTypes.h"
#include "engine/FlowControlNodeTypes.h"
#include "engine/NodeExecutionContext.h"
#include "engine/SessionState.h"
#include "engine/SessionStateNodeTypes.h"
#include "support/LogCapture.h"
#include "support/engine/FlowHarness.h"

namespace
{
// Only "true", "True" and "1" count as true. Other texts, among them "TRUE", "yes" and " true", as
// well as a missing value, take the False pin.
TEST(BranchNodeTypeTest, FollowsOnlyTheChosenPinByItsOwnConditionRule)
{
    struct Case
    {
        const char* condition; // nullptr: neither linked nor set
        std::vector<int32_t> expectedTrace;
    };
    const Case cases[] = {
        {"true", {2, 3}}, {"1", {2, 3}}, {"True", {2, 3}}, {"TRUE", {4}},  {"yes", {4}},
        {" true", {4}},   {"1.0", {4}},  {"", {4}},        {nullptr, {4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.condition ? c.condition : "(unset)");
        FlowHarness harness;
        Flow& flow = harness.NewFlow();
        FlowNode& branch = harness.AddNode(flow, 1, "Branch");
        if (c.condition)
            branch.properties["Condition"] = c.condition;
        harness.AddNode(flow, 2, "Step");
        harness.AddNode(flow, 3, "Step");
        harness.AddNode(flow, 4, "Step");
        harness.Exec(flow, 1, "True", 2);
        harness.Exec(flow, 1, "False", 4);
        // Added after the False link on purpose: both True links must be followed, in link order,
        // with the False link between them skipped, hence the trace {2, 3}.
        harness.Exec(flow, 1, "True", 3);

        EXPECT_TRUE(harness.Run(flow, 1));
        EXPECT_EQ(harness.trace, c.expectedTrace);
    }
}

TEST(FailedNodeTypeTest, StatusCodeTable)
{
    struct Case
    {
        const char* statusText; // nullptr: no property at all
        int expected;
    };
    // The number is read from the front of the text, past leading blanks, and ends at the first
    // character that does not fit: "4.5" gives 4 and "0x1F" gives 0. Text without leading digits,
    // or a number too large, gives the default 500.
    const Case cases[] = {
        {nullptr, 500}, {"404", 404}, {"  404", 404}, {"404 Not Found", 404}, {"4.5", 4},
        {"-1", -1},     {"0x1F", 0},  {"abc", 500},   {"99999999999", 500},   {"", 500},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.statusText ? c.statusText : "(unset)");
        FlowHarness harness;
        Flow& flow = harness.NewFlow();
        FlowNode& failed = harness.AddNode(flow, 1, "Failed");
        if (c.statusText)
            failed.properties["StatusCode"] = c.statusText;

        const RunOutcome outcome = harness.Run(flow, 1);
        EXPECT_FALSE(outcome);
        EXPECT_EQ(outcome.statusCode, c.expected);
        // No Reason is set in this flow, so the default wording is expected.
        EXPECT_EQ(outcome.failureReason, "Workflow failed");
        EXPECT_EQ(harness.executor.GetSessionState().GetString("_flow_result"), "failed");
    }
}

TEST(FailedNodeTypeTest, ReasonFallsBackToTheOwnPropertyWhenTheLinkDeliversNothing)
{
    LogCapture log;
    FlowHarness harness;
    Flow& flow = harness.NewFlow();
    // The linked node delivers an empty text. That counts as nothing delivered, so the Failed node
    // uses its own Reason property instead of reporting an empty one.
    harness.AddNode(flow, 1, "Value", {{"Value", ""}});
    harness.AddNode(flow, 2, "Failed", {{"Reason", "Timeout"}, {"StatusCode", "504"}});
    harness.Data(flow, 1, "Output", 2, "Reason");

    // The run starts at node 2; node 1 is connected by a data link only and is not a step on the
    // execution path.
    const RunOutcome outcome = harness.Run(flow, 2);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.failureReason, "Timeout");
    EXPECT_EQ(log.Count("Failed node: Workflow failed - Reason: Timeout, StatusCode: 504"), 1u);
}

// The last result node to run decides success or failure, but the reason and status code set by
// the earlier Failed node stay in the outcome, so a successful run can still carry 404.
TEST(FailedNodeTypeTest, ALaterSuccessWinsTheResultButKeepsTheReason)
{
    FlowHarness harness;
    Flow& flow = harness.NewFlow();
    harness.AddNode(flow, 1, "Sequence");
    harness.AddNode(flow, 2, "Failed", {{"Reason", "Disk full"}, {"StatusCode", "404"}});
    harness.AddNode(flow, 3, "Success");
    // Link order is run order here: Failed has to come first for Success to override it.
    harness.Exec(flow, 1, "Out", 2);
    harness.Exec(flow, 1, "Out", 3);

    const RunOutcome outcome = harness.Run(flow, 1);
    EXPECT_TRUE(outcome);
    EXPECT_EQ(harness.executor.GetSessionState().GetString("_flow_result"), "success");
    EXPECT_EQ(outcome.failureReason, "Disk full");
    EXPECT_EQ(outcome.statusCode, 404);
}

// One line per event: the node's own, never repeated by the executor.
TEST(EventNodeTypesTest, EachLogsItsFiredLineOnceOnEveryExecution)
{
    struct Case
    {
        const char* type;
        const char* line;
    };
    const Case cases[] = {
        {"ButtonEvent", "ButtonEvent node triggered - following execution links"},
        {"CronEvent", "CronEvent node triggered - following execution links"},
        {"MCPTriggered", "MCPTriggered node triggered - following execution links"},
        {"OpenAITriggered", "OpenAITriggered node triggered - following execution links"},
        {"TriggerFlow", "TriggerFlow event node fired - following execution links"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        LogCapture log;
        FlowHarness harness;
        auto handler = harness.registry.GetExecutionHandler(c.type);
        ASSERT_NE(handler, nullptr);
        Flow& flow = harness.NewFlow();
        harness.AddNode(flow, 1, c.type);
        harness.AddNode(flow, 2, "Step");
        harness.Exec(flow, 1, "Trigger", 2);

        SessionState state;
        // Calls the handler directly, without the executor, which shows that the line comes from
        // the node itself. No link is followed by this call.
        EXPECT_TRUE(handler->Execute(NodeExecutionContext{flow.FindNode(1), &flow, &state}));
        EXPECT_EQ(log.Count(c.line), 1u);
        EXPECT_TRUE(harness.Run(flow, 1));
        EXPECT_EQ(log.Count(c.line), 2u);
        // Counts the shared ending of the line across the whole log; a similar line from the
        // executor would push it above 2.
        EXPECT_EQ(log.Count("following execution links"), 2u);
        // The direct call adds nothing to the trace, so the Step ran once, for harness.Run alone.
        EXPECT_EQ(harness.trace, (std::vector<int32_t>{2}));
    }
}

// Runs a lone SessionStateSet node with key "k" and returns what was stored. A null value leaves
// the Value property out altogether, which differs from setting it to an empty text.
SessionValue RunSet(FlowHarness& harness, const char* value, bool* succeeded = nullptr)
{
    // The trace length makes the name unique: "set0" on the first call, then "set1", because each
    // call ends by adding an entry to the trace.
    Flow& flow = harness.NewFlow(std::string("set") + std::to_string(harness.trace.size()));
    FlowNode& set = harness.AddNode(flow, 1, "SessionStateSet", {{"Key", "k"}});
    if (value)
        set.properties["Value"] = value;
    const bool ok = harness.Run(flow, 1).success;
    if (succeeded)
        *succeeded = ok;
    harness.trace.push_back(0); // a fresh flow name for the next call
    return harness.executor.GetSessionState().Get("k");
}

TEST(SessionStateSetNodeTypeTest, KindOfTheStoredValueComesFromTheText)
{
    using nlohmann::json;
    struct Case
    {
        const char* value;
        SessionValue expected;
    };
    // Surrounding quotes come off before the kind is decided, so "\"42\"" is a number and
    // "\"true\"" a boolean. What fits no other kind stays text: "1e400" is too large for a double,
    // and "tRUE" is not an accepted spelling. The last two rows differ only in case from texts
    // that the next test expects to be refused.
    const Case cases[] = {
        {"42", 42.0},
        {"-7", -7.0},
        {"1e5", 100000.0},
        {" 42 ", 42.0},
        {"\"42\"", 42.0},
        {"+5", 5.0},
        {"5.", 5.0},
        {".5", 0.5},
        {"007", 7.0},
        {"true", true},
        {"True", true},
        {"TRUE", true},
        {"\"true\"", true},
        {"false", false},
        {"FALSE", false},
        {"null", std::string()},
        {"", std::string()},
        {"\"\"", std::string()},
        {nullptr, std::string()},
        {"[1,2]", json::array({1, 2})},
        {"{\"a\":1}", json{{"a", 1}}},
        {"\"hello\"", std::string("hello")},
        {"hello", std::string("hello")},
        {"tRUE", std::string("tRUE")},
        {"1.2.3", std::string("1.2.3")},
        {"-", std::string("-")},
        {".", std::string(".")},
        {"1e400", std::string("1e400")},
        {"1,5", std::string("1,5")},
        {"Execution", std::string("Execution")},
        {"Exec_out", std::string("Exec_out")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value ? c.value : "(no Value)");
        FlowHarness harness;
        bool succeeded = false;
        // Equality covers the kind as well as the content: the text "42" would not equal the
        // number 42.
        EXPECT_EQ(RunSet(harness, c.value, &succeeded), c.expected);
        EXPECT_TRUE(succeeded);
    }
}

TEST(SessionStateSetNodeTypeTest, RefusesExecutionPinNamesAndEmptyKeysAndStoresNothing)
{
    struct Case
    {
        const char* key;
        const char* value;
        const char* error;
    };
    // "exec_" alone is enough to be refused, so the rule goes by the prefix and needs no pin name
    // after it.
    const Case cases[] = {
        {"k", "execution", "SessionStateSet: Execution flow types cannot be set as values"},
        {"k", "exec_", "SessionStateSet: Execution flow types cannot be set as values"},
        {"k", "exec_out_Done", "SessionStateSet: Execution flow types cannot be set as values"},
        {"", "5", "SessionStateSet: Key is required"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        FlowHarness harness;
        // A value already in place shows that a refused set neither overwrites nor clears it. It
        // also relies on the run not wiping the session state when it starts.
        harness.executor.GetSessionState().SetString("k", "before");
        Flow& flow = harness.NewFlow();
        harness.AddNode(flow, 1, "SessionStateSet", {{"Key", c.key}, {"Value", c.value}});
        const RunOutcome outcome = harness.Run(flow, 1);
        EXPECT_FALSE(outcome);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(harness.executor.GetSessionState().GetString("k"), "before");
    }
}

TEST(SessionStateGetNodeTypeTest, ReadsBackTheTextOfAnyKind)
{
    struct Case
    {
        const char* setValue;
        const char* expected;
    };
    // Text comes back in the form of the stored kind, not as typed: "1e5" returns as "100000",
    // "FALSE" as "false", and "null" as an empty text.
    const Case cases[] = {
        {"42", "42"},     {"hello", "hello"}, {"0.5", "0.5"},     {"-7", "-7"},
        {"true", "true"}, {"FALSE", "false"}, {"[1,2]", "[1,2]"}, {"{\"a\":\"b\"}", "{\"a\":\"b\"}"},
        {"null", ""},     {"1e5", "100000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setValue);
        FlowHarness harness;
        Flow& flow = harness.NewFlow();
        harness.AddNode(flow, 1, "SessionStateSet", {{"Key", "k"}, {"Value", c.setValue}});
        harness.AddNode(flow, 2, "SessionStateGet", {{"Key", "k"}});
        // Deleting a key that was never set must not fail the run.
        harness.AddNode(flow, 3, "SessionStateDel", {{"Key", "never set"}});
        harness.Exec(flow, 1, "Out", 2);
        harness.Exec(flow, 2, "Out", 3);
        EXPECT_TRUE(harness.Run(flow, 1));
        EXPECT_EQ(harness.executor.GetSessionState().GetString("node_2_Value"), c.expected);
        // The Get node writes its result in two places, the session state and its own Value
        // property, and both have to agree.
        EXPECT_EQ(flow.FindNode(2)->properties["Value"], c.expected);
    }
}

TEST(SessionStateDelNodeTypeTest, DeletesTheKeySoAGetReadsEmpty)
{
    FlowHarness harness;
    // Put there before the run, so the Del node has something real to remove.
    harness.executor.GetSessionState().SetNumber("gone", 3);
    Flow& flow = harness.NewFlow();
    harness.AddNode(flow, 1, "SessionStateDel", {{"Key", "gone"}});
    harness.AddNode(flow, 2, "SessionStateGet", {{"Key", "gone"}});
    harness.Exec(flow, 1, "Out", 2);
    EXPECT_TRUE(harness.Run(flow, 1));
    EXPECT_FALSE(harness.executor.GetSessionState().Contains("gone"));
    // The fallback "unset" separates two cases: the Get node did store an empty text, rather than
    // storing nothing for the missing key.
    EXPECT_EQ(harness.executor.GetSessionState().GetString("node_2_Value", "unset"), "");
}

}

TEST(SessionStateSetNodeTypeTest, AValueNestedTooDeeplyForJsonIsStoredAsText)
{
    // 512 and 513 sit on either side of the nesting limit; 100000 is deep enough to trouble code
    // that recurses once per level.
    for (size_t depth : {size_t(512), size_t(513), size_t(100000)})
    {
        SCOPED_TRACE(depth);
        FlowHarness harness;
        const std::string text = std::string(depth, '[') + std::string(depth, ']');
        bool succeeded = false;
        const SessionValue stored = RunSet(harness, text.c_str(), &succeeded);
        EXPECT_TRUE(succeeded);
        // Within the limit only the kind is checked, through the index of the alternative held.
        // Beyond it the original text must come back whole, and the set still succeeds.
        if (depth <= 512)
            EXPECT_EQ(stored.index(), 3u);
        else
            EXPECT_EQ(stored, SessionValue(text));
        // The record of the run holds the value too, and was written.
        size_t stateFiles = 0;
        // Searches all folders under the flows directory, so the test does not depend on where a
        // run puts its record. The harness is new for each depth, so exactly one is expected.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(harness.FlowsDirectory()))
            stateFiles += entry.path().filename() == "state.json" ? 1 : 0;
        EXPECT_EQ(stateFiles, 1u);
    }
}

// Masking goes by the name of the key, not by the look of the value, and has to hold in the Set
// node, in the Get node and in whatever else is logged during the run.
TEST(SessionStateNodeTypesTest, ValuesUnderSecretKeysNeverReachTheLog)
{
    LogCapture log;
    FlowHarness harness;
    Flow& flow = harness.NewFlow();
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "SessionStateSet", {{"Key", "openai_api_key"}, {"Value", "sk-top-secret-value"}});
    harness.AddNode(flow, 3, "SessionStateGet", {{"Key", "openai_api_key"}});
    // A JSON object under such a key must be masked as a whole, including the text nested inside
    // it.
    harness.AddNode(flow, 4, "SessionStateSet", {{"Key", "db_password"}, {"Value", "{\"pw\": \"nested-secret\"}"}});
    harness.AddNode(flow, 5, "SessionStateSet", {{"Key", "user"}, {"Value", "ann"}});
    harness.Exec(flow, 1, "Trigger", 2);
    harness.Exec(flow, 2, "Out", 3);
    harness.Exec(flow, 3, "Out", 4);
    harness.Exec(flow, 4, "Out", 5);
    ASSERT_TRUE(harness.Run(flow, 1));

    // Taken after the run, so the searches below cover lines from the executor as well as from the
    // nodes.
    const std::string text = log.Text();
    EXPECT_EQ(text.find("sk-top-secret-value"), std::string::npos) << text;
    EXPECT_EQ(text.find("nested-secret"), std::string::npos) << text;
    EXPECT_NE(text.find("SessionStateSet: Set openai_api_key = [REDACTED]"), std::string::npos) << text;
    EXPECT_NE(text.find("SessionStateGet: Get openai_api_key = [REDACTED]"), std::string::npos) << text;
    // An ordinary key still shows its value, which proves that the absence of the others comes
    // from masking and not from missing log lines.
    EXPECT_NE(text.find("SessionStateSet: Set user = ann"), std::string::npos) << text;
    // The value itself is stored as given; only its log lines are masked.
    EXPECT_EQ(harness.executor.GetSessionState().GetString("openai_api_key"), "sk-top-secret-value");
}
