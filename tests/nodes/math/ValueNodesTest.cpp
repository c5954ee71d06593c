/*
 * Checks the Float, Integer and Boolean nodes: how they read their own properties, which value
 * wins when a link is present, and what they publish outside a run. Tables cover the unlinked
 * reads. The link tests plant source values in the session state or in a source's properties, then
 * re-enter node 1 through RunLinked. The last test calls handlers straight from a registry,
 * without the probe.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/NodeExecutionContext.h"
#include "nodes/BuiltinNodes.h"
#include "support/nodes/NodeCases.h"
#include "support/nodes/NodeProbe.h"

namespace
{
// Runs node 1 of `typeId` again with extra nodes and links in the probe's flow.
NodeProbeResult RunLinked(NodeProbe& probe, const std::string& typeId, const std::map<std::string, std::string>& own,
                          const std::vector<FlowNode>& sources, const std::vector<FlowLink>& links)
{
    // This first run sets up node 1 with its own properties before the sources and links exist.
    // Its result is dropped; only the re-entered, linked run is returned.
    probe.Run(typeId, own);
    for (const FlowNode& source : sources)
        probe.flow.nodes.push_back(source);
    probe.flow.links = links;
    NodeProbeResult result = probe.Reenter();
    // The probe is shared between calls, so a link left here would still feed node 1 in the next
    // call's first run.
    probe.flow.links.clear();
    return result;
}

// The source itself is not run by these tests: what it delivers is what the test stored under its
// node_<id>_ key or passed in `properties`.
FlowNode Source(int32_t id, const std::map<std::string, std::string>& properties = {})
{
    FlowNode node;
    node.id = id;
    node.type = "Float";
    node.properties = properties;
    return node;
}

// The target is node 1, the node the probe runs, so only the source end and the pin names vary.
FlowLink Link(int32_t from, const std::string& fromPin, const std::string& toPin = "Input")
{
    FlowLink link;
    link.fromNode = from;
    link.fromPin = fromPin;
    link.toNode = 1;
    link.toPin = toPin;
    return link;
}
}

TEST(ValueNodesTest, FloatAndIntegerReadTheirRuleAndWriteTheirTextForm)
{
    struct Case
    {
        const char* type;
        std::optional<std::string> value;
        const char* output;
        bool warns;
    };
    // "1e-310" is below the normal double range but still readable and kept, whereas "1e400" is
    // too large and falls back. Integer reads decimal only: "-0012" is -12, not octal, and "0x10"
    // stops after the 0.
    const Case cases[] = {
        {"Float", std::nullopt, "0", false},
        {"Float", "3.14159265", "3.14159", false},
        {"Float", "1000000", "1e+06", false},
        {"Float", "0.00001", "1e-05", false},
        {"Float", "12abc", "12", false},
        {"Float", " 2.5", "2.5", false},
        {"Float", "inf", "inf", false},
        {"Float", "1e-310", "1e-310", false},
        {"Float", "", "0.0", true},
        {"Float", "abc", "0.0", true},
        {"Float", "1e400", "0.0", true},
        {"Integer", std::nullopt, "0", false},
        {"Integer", "3.9", "3", false},
        {"Integer", "-0012", "-12", false},
        {"Integer", "0x10", "0", false},
        {"Integer", "9223372036854775807", "9223372036854775807", false},
        {"Integer", "9223372036854775808", "0", true},
    };
    std::vector<NodeCase> nodeCases;
    for (const Case& c : cases)
    {
        const std::string type = c.type;
        const std::string fallback = type == "Float" ? "0.0" : "0";
        // The reference stays valid for the rest of this pass because the vector grows again only
        // in the next one. An unset value leaves the inputs empty, so the node's default is
        // tested.
        NodeCase& nodeCase = nodeCases.emplace_back(NodeCase{type, {}, {{"Output", c.output}}});
        if (c.value)
            nodeCase.inputs["value"] = *c.value;
        if (c.warns)
            nodeCase.log.push_back(
                WarnLine(type + " node: Invalid value '" + c.value.value_or("") + "', defaulting to " + fallback));
        // The resolved line is expected in warning rows too, after the warning, and it shows the
        // fallback that was used.
        nodeCase.log.push_back(DebugLine(type + " node resolved value: " + c.output));
        nodeCase.properties["Output"] = c.output;
    }
    ExpectNodeCases(nodeCases);
}

TEST(ValueNodesTest, BooleanReadsTheBooleanRuleAndPrefersItsInputProperty)
{
    struct Case
    {
        std::map<std::string, std::string> properties;
        const char* output;
    };
    // Letter case is ignored, but spaces are not trimmed and "01" is not taken for 1. Any other
    // text is plain false with no warning, so the debug line is the only log entry expected. In
    // the last row Input "no" beats value "true".
    const Case cases[] = {
        {{{"value", "YES"}}, "true"}, {{{"value", "True"}}, "true"},
        {{{"value", "1"}}, "true"},   {{{"value", " true"}}, "false"},
        {{{"value", "01"}}, "false"}, {{{"value", "on"}}, "false"},
        {{{"value", ""}}, "false"},   {{}, "false"},
        {{{"Input", "yes"}}, "true"}, {{{"Input", "no"}, {"value", "true"}}, "false"},
    };
    std::vector<NodeCase> nodeCases;
    for (const Case& c : cases)
        nodeCases.push_back({"Boolean",
                             c.properties,
                             {{"Output", c.output}},
                             {DebugLine(std::string("Boolean node resolved value: ") + c.output)}});
    ExpectNodeCases(nodeCases);
}

// Float and Integer read a linked source's "Output" (or its property "output") whatever pin the
// link leaves from; Boolean follows the link's own pin as every other input does.
TEST(ValueNodesTest, LinkedInputsReadTheSourceOutputOnlyFromTheFirstLink)
{
    NodeProbe probe;
    probe.state.SetString("node_2_Output", "2.50");
    probe.state.SetString("node_3_Result", "7");
    // Stored as a number on purpose: Integer looks for a text under this key and does not convert
    // the 5.
    probe.state.SetNumber("node_4_Output", 5.0);

    NodeProbeResult fromOutput = RunLinked(probe, "Float", {{"value", "9"}}, {Source(2)}, {Link(2, "Output")});
    EXPECT_EQ(fromOutput.outputs["Output"], "2.5");

    NodeProbeResult fromResult = RunLinked(probe, "Float", {{"value", "9"}}, {Source(3)}, {Link(3, "Result")});
    EXPECT_EQ(fromResult.outputs["Output"], "0.0") << "no node_3_Output: the empty text, never the own value";
    EXPECT_TRUE(fromResult.Logged("Float node: Invalid value '', defaulting to 0.0"));

    EXPECT_EQ(RunLinked(probe, "Integer", {}, {Source(4)}, {Link(4, "Output")}).outputs["Output"], "0")
        << "a number under the key reads as the empty text";
    // State holds nothing under node_5_Output, so the source's "output" property is used, and the
    // unknown pin name makes no difference.
    EXPECT_EQ(RunLinked(probe, "Integer", {}, {Source(5, {{"output", "41"}})}, {Link(5, "Anything")}).outputs["Output"],
              "41");
    EXPECT_EQ(RunLinked(probe, "Float", {}, {}, {Link(99, "Output")}).outputs["Output"], "0.0");
    // Node 2 comes first in the flow but node 5 has the first link, so getting 41 and not 2.5
    // shows that link order decides.
    EXPECT_EQ(RunLinked(probe, "Float", {}, {Source(2), Source(5, {{"output", "41"}})},
                        {Link(5, "Output"), Link(2, "Output")})
                  .outputs["Output"],
              "41");

    probe.state.SetString("node_3_Result", "yes");
    EXPECT_EQ(RunLinked(probe, "Boolean", {}, {Source(3)}, {Link(3, "Result")}).outputs["Output"], "true");
    EXPECT_EQ(RunLinked(probe, "Boolean", {{"value", "true"}}, {}, {Link(99, "Result")}).outputs["Output"], "true")
        << "a missing source leaves GetInput with the own property";
}

// Outside a run a node has only what every caller gives it: the node, its flow and a session
// state, no run index, no choice and no error slot. The value, math and conversion nodes still
// publish their output, in the session state and as the node's property.
TEST(ValueNodesTest, RunWithOnlyTheNodeItsFlowAndASessionState)
{
    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());
    for (const char* type : {"Integer", "Float", "Boolean", "MathAdd", "MathMaxInteger", "MathSqrt", "MathAbsInteger",
                             "MathCeil", "MathRoundFloat", "MathRoundInteger", "IntegerToString", "FloatToString",
                             "BooleanToString", "IntegerToFloat", "FloatToInteger"})
    {
        SCOPED_TRACE(type);
        // Flow and state are new for each type; otherwise a key such as node_1_Output left by an
        // earlier type could satisfy the checks.
        Flow flow;
        FlowNode added;
        added.id = 1;
        added.type = type;
        flow.AddNode(added);
        // The handler must work on the node held by the flow, not on the local `added`, since the
        // property check below reads that same node.
        FlowNode& node = *flow.FindNode(1);
        SessionState state;
        EXPECT_TRUE(registry.GetExecutionHandler(type)->Execute(NodeExecutionContext{&node, &flow, &state}));
        // The output pin is called "Output" on some of these nodes and "Result" on others, so its
        // name is taken from the definition's first output.
        const std::string output = registry.GetNodeDefinition(type)->outputs.at(0).name;
        EXPECT_TRUE(state.Contains("node_1_" + output));
        EXPECT_EQ(node.properties.count(output), 1u);
    }
}
