/*
 * Builds one flow of nine nodes, runs it from the button event and checks what three
 * SessionStateSet nodes stored. Control passes 1, 2, 5, 8, while the values come over data links
 * from math nodes that no execution link reaches. The checks show that texts, not doubles, pass
 * between nodes.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/BuiltinNodeList.h"
#include "engine/SessionState.h"
#include "nodes/BuiltinNodes.h"
#include "support/engine/FlowHarness.h"

// Math nodes have no execution pins: the executor runs them as data sources of the node that
// reads them, each in turn reading its own linked inputs first.
TEST(MathFlowTest, ARunComputesLinkedMathNodesAsDataSources)
{
    FlowHarness harness;
    RegisterBuiltinNodeList(harness.registry, BuiltinNodeTable());
    Flow& flow = harness.NewFlow("math");
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "SessionStateSet", {{"Key", "sum"}});
    harness.AddNode(flow, 3, "MathAdd", {{"B", "0.2"}});
    harness.AddNode(flow, 4, "Float", {{"value", "0.1"}});
    harness.AddNode(flow, 5, "SessionStateSet", {{"Key", "product"}});
    harness.AddNode(flow, 6, "MathMul", {{"B", "3"}});
    harness.AddNode(flow, 7, "MathDiv", {{"A", "1"}, {"B", "3"}});
    harness.AddNode(flow, 8, "SessionStateSet", {{"Key", "whole"}});
    harness.AddNode(flow, 9, "FloatToInteger");
    harness.Exec(flow, 1, "Trigger", 2);
    harness.Exec(flow, 2, "Out", 5);
    harness.Exec(flow, 5, "Out", 8);
    harness.Data(flow, 4, "Output", 3, "A");
    harness.Data(flow, 3, "Result", 2, "Value");
    // Node 7 hands over 1/3 as "0.333333", so node 6 computes 0.333333 * 3 = 0.999999 instead of
    // 1. Its result feeds both node 5 and node 9.
    harness.Data(flow, 7, "Result", 6, "A");
    harness.Data(flow, 6, "Result", 5, "Value");
    harness.Data(flow, 6, "Result", 9, "Input");
    harness.Data(flow, 9, "Output", 8, "Value");

    ASSERT_TRUE(harness.Run(flow, 1));
    SessionState& state = harness.executor.GetSessionState();
    // SessionStateSet stores number texts as numbers.
    EXPECT_DOUBLE_EQ(state.GetNumber("sum", -1.0), 0.3);
    EXPECT_EQ(flow.FindNode(3)->properties["Result"], "0.3");
    EXPECT_EQ(state.GetNumber("product", -1.0), 0.999999) << "results travel on as six-digit texts";
    // FloatToInteger cuts "0.999999" to 0; a product passed on at full precision would have given
    // 1.
    EXPECT_EQ(state.GetNumber("whole", -1.0), 0.0);
    EXPECT_NE(harness.LastStateJson(flow).find("\"node_3_Result\": \"0.3\""), std::string::npos);
}
