/*
 * Builds a seven-node flow for each of two texts, runs it from node 1 and checks which path the
 * Branch node took. Exec links carry control from node 1 to the Branch and on to one of two
 * SessionStateSet nodes, while data links carry the text of node 5 through the cut and the
 * comparison into the condition. The value left under the session key "path" tells which setter
 * ran.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/BuiltinNodeList.h"
#include "engine/SessionState.h"
#include "nodes/BuiltinNodes.h"
#include "support/engine/FlowHarness.h"

// A comparison feeds Branch: the executor runs the String, Substring and comparison nodes as
// data sources of the Branch condition, and follows only the chosen path.
TEST(TextFlowTest, AComparisonOfACutTextChoosesTheBranch)
{
    struct Case
    {
        const char* text;
        const char* chosen;
    };
    for (const Case& c : {Case{"abcde", "matched"}, Case{"xbcde", "missed"}})
    {
        FlowHarness harness;
        RegisterBuiltinNodeList(harness.registry, BuiltinNodeTable());
        Flow& flow = harness.NewFlow("text");
        harness.AddNode(flow, 1, "ButtonEvent");
        harness.AddNode(flow, 2, "Branch");
        harness.AddNode(flow, 3, "StringCompare", {{"comparisonMode", "is_equal_to"}, {"CompareTo", "ab"}});
        // A negative Start counts as 0, not as a distance from the end: "abcde" gives "ab", where
        // counting four back would give "bc".
        harness.AddNode(flow, 4, "StringSubstring", {{"Start", "-4"}, {"Length", "2"}});
        harness.AddNode(flow, 5, "String", {{"text", c.text}});
        harness.AddNode(flow, 6, "SessionStateSet", {{"Key", "path"}, {"Value", "matched"}});
        harness.AddNode(flow, 7, "SessionStateSet", {{"Key", "path"}, {"Value", "missed"}});
        harness.Exec(flow, 1, "Trigger", 2);
        harness.Exec(flow, 2, "True", 6);
        harness.Exec(flow, 2, "False", 7);
        harness.Data(flow, 5, "Output", 4, "Input");
        harness.Data(flow, 4, "Result", 3, "Value");
        harness.Data(flow, 3, "Result", 2, "Condition");

        ASSERT_TRUE(harness.Run(flow, 1)) << c.text;
        EXPECT_EQ(harness.executor.GetSessionState().GetString("path"), c.chosen) << c.text;
        EXPECT_EQ(flow.FindNode(4)->properties["Result"], std::string(c.text).substr(0, 2));
    }
}
