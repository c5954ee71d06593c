/*
 * Checks the loop nodes that walk a JSON array or object, a CSV table or INI data one element per
 * call. LoopFlow runs a loop inside a small flow, where the body's link back to the loop asks for
 * the next element. NodeProbe drives a loop by itself: Run starts it, and Reenter takes the next
 * step from the record the start left in probe.state. A start therefore has to succeed before
 * Reenter can hand out anything, and the record ends in mode complete once the elements are used
 * up. The last two tests cover how a path selects the collection and which starts are refused
 * without leaving a record.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/NodeExecutionContext.h"
#include "nodes/BuiltinNodes.h"
#include "support/engine/FlowHarness.h"
#include "support/engine/TestNodeTypes.h"
#include "support/nodes/NodeProbe.h"

namespace
{
using Outputs = std::map<std::string, std::string>;

// The loop types, the input that carries the collection, one output that names the element, and
// the extra inputs a start needs.
struct LoopType
{
    const char* type;
    const char* elementPin;
    Outputs extraInputs;
};

// The order matters: the first test picks LoopJsonArray as kLoops[0] and LoopJsonObject as
// kLoops[2].
const LoopType kLoops[] = {
    {"LoopJsonArray", "Value", {}},        {"LoopYamlArray", "Value", {}},
    {"LoopJsonObject", "Key", {}},         {"LoopCsvEntries", "Row", {}},
    {"LoopIniCategories", "Category", {}}, {"LoopIniKeyValue", "Key", {{"Category", "s"}}},
};

// A collection of `count` elements in the shape each loop type reads.
std::string CollectionOf(const std::string& type, int count)
{
    nlohmann::json items = nlohmann::json::array();
    nlohmann::json members = nlohmann::json::object();
    for (int i = 0; i < count; ++i)
    {
        // Each item is itself a one-cell array such as ["0"], so the same list can serve as the
        // rows of a CSV table.
        items.push_back({std::to_string(i)});
        // nlohmann::json sorts object keys as text. Counting from 1000 keeps the numbers equally
        // long, so k1000, k1001 and so on stay in the order of i, whereas k10 would sort before
        // k2.
        members["k" + std::to_string(1000 + i)] = std::to_string(i);
    }
    if (type == "LoopJsonArray" || type == "LoopYamlArray")
        return items.dump();
    if (type == "LoopCsvEntries")
        return nlohmann::json{{"headers", {"h"}}, {"rows", items}}.dump();
    // Category s matches the extra input in kLoops. The key under "other" must not be counted:
    // with count 0 the body still has to run zero times.
    if (type == "LoopIniKeyValue")
        return nlohmann::json{{"s", members}, {"other", {{"x", "y"}}}}.dump();
    // LoopJsonObject and LoopIniCategories walk the top-level names, so plain strings do as values
    // for both.
    return members.dump();
}

// TriggerFlow 1 -> loop 2; its Do runs Record 3, which links back into the loop's Continue input;
// its Continue runs Record 4. Record nodes note the loop's element output when they run.
struct LoopFlow
{
    // Builds and runs the whole flow, so body, completion and ran are filled when the constructor
    // returns. The Record callback captures this, so a LoopFlow must stay at the address where it
    // was built.
    LoopFlow(const LoopType& loop, const std::string& data)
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
                                   (context.node->id == 3 ? body : completion).push_back(context.GetInput("Input", ""));
                                   return true;
                               });
        Flow& flow = harness.NewFlow();
        // A copy, because Data is added next and the table entry is shared by several runs.
        Outputs properties = loop.extraInputs;
        properties["Data"] = data;
        harness.AddNode(flow, 1, "TriggerFlow");
        harness.AddNode(flow, 2, loop.type, properties);
        harness.AddNode(flow, 3, "Record");
        harness.AddNode(flow, 4, "Record");
        harness.Exec(flow, 1, "Trigger", 2);
        harness.Exec(flow, 2, "Do", 3);
        // One call of the loop hands out one element, so without this link the body would see just
        // the first.
        harness.Exec(flow, 3, "Out", 2, "Continue");
        harness.Exec(flow, 2, "Continue", 4);
        harness.Data(flow, 2, loop.elementPin, 3, "Input");
        // Node 4 reads Index instead of the element, so completion shows how far the loop got.
        harness.Data(flow, 2, "Index", 4, "Input");
        flow.directory.clear(); // no record files
        ran = harness.Run(flow, 1);
    }
    FlowHarness harness;
    // What node 3 read on each of its runs, in running order.
    std::vector<std::string> body;
    // The Index text node 4 read, one entry per run, so its size tells how often the loop
    // finished.
    std::vector<std::string> completion;
    RunOutcome ran;
};
} // namespace

TEST(CollectionLoopTest, EveryLoopRunsItsBodyOncePerElementThenContinueOnce)
{
    for (const LoopType& loop : kLoops)
    {
        // With 0 elements the loop goes straight to Continue, with 1 the first element is also the
        // last, and 5 needs repeated trips through the body.
        for (const int count : {0, 1, 5})
        {
            SCOPED_TRACE(std::string(loop.type) + " over " + std::to_string(count));
            LoopFlow run(loop, CollectionOf(loop.type, count));
            EXPECT_TRUE(run.ran) << run.ran.error;
            EXPECT_EQ(run.body.size(), static_cast<size_t>(count));
            // Has to stop the test on failure, since the next check reads completion[0].
            ASSERT_EQ(run.completion.size(), 1u);
            // The completion call writes nothing: Index keeps the last element's position.
            EXPECT_EQ(run.completion[0], count == 0 ? "" : std::to_string(count - 1));
        }
    }
    // Elements leave the loop as JSON text: the string t keeps its quotes, and the object comes
    // out with its keys sorted.
    LoopFlow array(kLoops[0], R"([10, "t", {"b":2,"a":1}])");
    EXPECT_EQ(array.body, (std::vector<std::string>{"10", "\"t\"", R"({"a":1,"b":2})"}));
    // Members are walked in key order, so a comes before b although the text has b first.
    LoopFlow object(kLoops[2], R"({"b":1,"a":{"x":2}})");
    EXPECT_EQ(object.body, (std::vector<std::string>{"a", "b"}));
}

TEST(CollectionLoopTest, StepsHandOutElementsAndKeepTheirRecord)
{
    NodeProbe probe;
    NodeProbeResult first = probe.Run("LoopJsonArray", {{"Data", "[10, 20, 30]"}});
    ASSERT_TRUE(first.returned) << first.error;
    EXPECT_EQ(first.outputs, (Outputs{{"Value", "10"}, {"Index", "0"}, {"IsFirst", "true"}, {"IsLast", "false"}}));
    EXPECT_EQ(first.log, (std::vector<std::string>{"LoopJsonArray: Initialized loop with 3 items",
                                                   "LoopJsonArray: Iteration 0 of 3"}));
    // The next step needs no new inputs; its position comes from the record in probe.state.
    EXPECT_EQ(probe.Reenter().outputs,
              (Outputs{{"Value", "20"}, {"Index", "1"}, {"IsFirst", "false"}, {"IsLast", "false"}}));
    // Inputs changed after the start do not change the loop.
    probe.Node().properties["Data"] = "[99]";
    EXPECT_EQ(probe.Reenter().outputs,
              (Outputs{{"Value", "30"}, {"Index", "2"}, {"IsFirst", "false"}, {"IsLast", "true"}}));
    // The fourth call on three elements finds nothing left. It succeeds without outputs, which is
    // how Index keeps its last value in a flow.
    NodeProbeResult end = probe.Reenter();
    EXPECT_TRUE(end.returned);
    EXPECT_TRUE(end.outputs.empty());
    EXPECT_EQ(end.log, (std::vector<std::string>{"LoopJsonArray: Loop completed"}));
    const nlohmann::json record = probe.state.GetJson("loopjsonarray_1_state");
    // The record carries its own copy of the array, which is why the changed Data had no effect.
    // On completion index equals size, here 3.
    EXPECT_EQ(record, (nlohmann::json{{"array", {10, 20, 30}}, {"mode", "complete"}, {"index", 3}, {"size", 3}}));
    // A completed record stays in the state but can't be stepped again; the error is the same as
    // for a missing one.
    EXPECT_EQ(probe.Reenter().error, "LoopJsonArray: Loop state not found or completed");

    // A start that fails leaves a running loop alone.
    NodeProbe resumed;
    // The table has no headers, which a start accepts: the loop needs just the rows.
    ASSERT_TRUE(resumed.Run("LoopCsvEntries", {{"Data", R"({"rows":[["1","2"],["3","4"]]})"}}).returned);
    EXPECT_FALSE(resumed.Run("LoopCsvEntries", {{"Data", "not json"}}).returned);
    NodeProbeResult next = resumed.Reenter();
    EXPECT_EQ(next.outputs["Row"], R"(["3","4"])");
    EXPECT_EQ(next.outputs["IsLast"], "true");

    NodeProbe object;
    ASSERT_TRUE(object.Run("LoopJsonObject", {{"Data", R"({"b":1,"a":{"x":2}})"}}).returned);
    // Key a sorts first, so the start already hands out its value, as compact JSON.
    EXPECT_EQ(object.Node().properties["Value"], R"({"x":2})");
    EXPECT_EQ(object.Reenter().outputs,
              (Outputs{{"Key", "b"}, {"Value", "1"}, {"Index", "1"}, {"IsFirst", "false"}, {"IsLast", "true"}}));
    EXPECT_EQ(object.state.GetJson("loopjsonobject_1_state").at("keys"), (nlohmann::json{"a", "b"}));

    NodeProbe ini;
    const char* data = R"({"db":{"port":"80","host":"x","n":5},"":{"k":"v"}})";
    ASSERT_TRUE(ini.Run("LoopIniKeyValue", {{"Data", data}, {"Category", "db"}}).returned);
    // The keys of db are walked as host, n, port. String values come out bare, x and not "x",
    // unlike the elements of LoopJsonArray, while the number 5 becomes the text 5.
    EXPECT_EQ(ini.Node().properties["Key"], "host");
    EXPECT_EQ(ini.Node().properties["Value"], "x");
    EXPECT_EQ(ini.Reenter().outputs["Value"], "5");
    EXPECT_EQ(ini.Reenter().outputs["Value"], "80");
    NodeProbe categories;
    ASSERT_TRUE(categories.Run("LoopIniCategories", {{"Data", data}}).returned);
    // An empty category name is an element like the others and sorts before db.
    EXPECT_EQ(categories.Node().properties["Category"], "");
    EXPECT_EQ(categories.Reenter().outputs["Category"], "db");
}

TEST(CollectionLoopTest, PathsWalkMembersOnly)
{
    struct Case
    {
        const char* type;
        const char* pathPin;
        const char* path;
        const char* result; // the first Value, or the error
    };
    // A path is split at its dots and each part names an object member. For a.b that gives [1,2],
    // so the first Value is 1. One trailing dot is ignored, but an empty part elsewhere looks up
    // the member with the empty name: .x reaches [7], while a..b fails because a has no such
    // member. The 0 in list.0 is not taken as an array index.
    const char* data = R"({"a":{"b":[1,2],"o":{"k":true}},"":{"x":[7]},"list":[[5]]})";
    const Case cases[] = {
        {"LoopJsonArray", "ArrayPath", "a.b", "1"},
        {"LoopJsonArray", "ArrayPath", "a.b.", "1"},
        {"LoopJsonArray", "ArrayPath", ".x", "7"},
        {"LoopYamlArray", "ArrayPath", "a.b", "1"},
        {"LoopJsonObject", "ObjectPath", "a.o", "true"},
        {"LoopJsonArray", "ArrayPath", "a..b", "LoopJsonArray: Path not found: a..b"},
        {"LoopJsonArray", "ArrayPath", "list.0", "LoopJsonArray: Path not found: list.0"},
        {"LoopJsonArray", "ArrayPath", "a", "LoopJsonArray: Data must be an array"},
        {"LoopJsonObject", "ObjectPath", "a.b", "LoopJsonObject: Data must be an object"},
        {"LoopYamlArray", "ArrayPath", "missing", "LoopYamlArray: Path not found: missing"},
    };
    for (const Case& c : cases)
    {
        // A new probe per case, so no record or output is carried over from the case before.
        NodeProbe probe;
        NodeProbeResult r = probe.Run(c.type, {{"Data", data}, {c.pathPin, c.path}});
        EXPECT_EQ(r.returned ? r.outputs["Value"] : r.error, c.result) << c.type << " " << c.path;
    }
}

TEST(CollectionLoopTest, StartsRefuseWhatTheyCannotWalk)
{
    struct Case
    {
        const char* type;
        Outputs inputs;
        const char* error;
    };
    // The INI cases fix the order of the checks: Data present, then Category present, then
    // parsing. That is why "not json" without a category reports the category. Category names are
    // case-sensitive, and a category that isn't an object counts as not found. Two spaces are not
    // an empty Data, so they reach the parser.
    const Case cases[] = {
        {"LoopJsonArray", {}, "LoopJsonArray: Data is required"},
        {"LoopJsonArray", {{"Data", "  "}}, "LoopJsonArray: Invalid JSON: [json.exception.parse_error.101]"},
        {"LoopJsonArray", {{"Data", "[1e400]"}}, "LoopJsonArray: Invalid JSON: [json.exception.out_of_range.406]"},
        {"LoopYamlArray", {{"Data", "- a\n- b"}}, "LoopYamlArray: Invalid JSON: "},
        {"LoopJsonObject", {{"Data", "[1]"}}, "LoopJsonObject: Data must be an object"},
        {"LoopCsvEntries", {{"Data", "[[\"1\"]]"}}, "LoopCsvEntries: Data must contain 'rows' array"},
        {"LoopCsvEntries", {{"Data", R"({"rows":{}})"}}, "LoopCsvEntries: Data must contain 'rows' array"},
        {"LoopIniCategories", {{"Data", "\"text\""}}, "LoopIniCategories: Data must be an object"},
        {"LoopIniKeyValue", {{"Category", "s"}}, "LoopIniKeyValue: Data is required"},
        {"LoopIniKeyValue", {{"Data", "not json"}}, "LoopIniKeyValue: Category is required"},
        {"LoopIniKeyValue", {{"Data", "not json"}, {"Category", "s"}}, "LoopIniKeyValue: Invalid JSON: "},
        {"LoopIniKeyValue",
         {{"Data", R"({"db":{}})"}, {"Category", "DB"}},
         "LoopIniKeyValue: Category not found in data"},
        {"LoopIniKeyValue",
         {{"Data", R"({"db":"x"})"}, {"Category", "db"}},
         "LoopIniKeyValue: Category not found in data"},
    };
    for (const Case& c : cases)
    {
        NodeProbe probe;
        NodeProbeResult r = probe.Run(c.type, c.inputs);
        EXPECT_FALSE(r.returned);
        // rfind from position 0 matches just at the start, so the table can leave out the rest of
        // the parser's message.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.type << " gave " << r.error;
        EXPECT_TRUE(r.outputs.empty());
        // The state key is the lower-case type name plus _1_state, for example
        // loopcsventries_1_state.
        std::string key = c.type;
        // The parameter is unsigned char because std::tolower is undefined for negative values
        // other than EOF.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_FALSE(probe.state.Contains(key + "_1_state"));
    }

    // A re-entry without a record, and one with a record something else replaced.
    NodeProbe probe;
    probe.Run("LoopJsonArray", {});
    EXPECT_EQ(probe.Reenter().error, "LoopJsonArray: Loop state not found or completed");
    // The mode is right but index is text, so the record is refused instead of throwing.
    probe.state.SetJson("loopjsonarray_1_state", {{"mode", "iterating"}, {"index", "x"}});
    EXPECT_EQ(probe.Reenter().error, "LoopJsonArray: Loop state not found or completed");
    // Here index and size are valid, but the array to read from is absent.
    probe.state.SetJson("loopjsonarray_1_state", {{"mode", "iterating"}, {"index", 0}, {"size", 2}});
    EXPECT_EQ(probe.Reenter().error, "LoopJsonArray: Loop state not found or completed");
}
