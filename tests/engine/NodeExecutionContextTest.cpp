/*
 * Checks how a node reads its inputs and publishes its outputs while a flow runs. A
 * NodeExecutionContext ties together a node, its flow and the session state, and the tests leave
 * out one or another to see what still works. Values travel under session keys made of the node id
 * and the pin name, with node properties as the fallback. The last tests cover the choice of
 * execution links that leave a node and the defaults of a new definition.
 */
#include "engine/NodeExecutionContext.h"
#include "engine/BaseNodeType.h"
#include "engine/SessionState.h"

#include <gtest/gtest.h>

namespace
{
FlowNode MakeNode(int32_t id, std::map<std::string, std::string> properties = {})
{
    FlowNode node;
    node.id = id;
    node.type = "Test";
    node.properties = std::move(properties);
    return node;
}

FlowLink MakeLink(int32_t id, int32_t fromNode, const std::string& fromPin, int32_t toNode, const std::string& toPin)
{
    return FlowLink{id, fromNode, fromPin, toNode, toPin};
}
}

// Node 7's "Input" is fed by node 3's "Output"; each case sets up the session and properties
// and says what the input reads.
TEST(NodeExecutionContext, GetInputFollowsThePrecedenceOfALinkedInput)
{
    // What the source node has left in the session under its output key, including the kinds of
    // value an input cannot read as text.
    enum class Published
    {
        None,
        String,
        Number,
        Json
    };
    struct Case
    {
        const char* name;
        Published published;
        bool sourceHasProperty;
        bool ownProperty;
        std::string expected;
    };
    // The rows run from the strongest source to the weakest. A published value that is not a
    // string ends the search with an empty text, although both properties are set and could have
    // supplied one. The JSON row stores "abc" as well, so it is the kind of entry that counts and
    // not its content.
    const Case cases[] = {
        {"published string wins", Published::String, true, true, "abc"},
        {"published number reads empty", Published::Number, true, true, ""},
        {"published json reads empty", Published::Json, true, true, ""},
        {"source property when unpublished", Published::None, true, true, "stored"},
        {"own property when source has none", Published::None, false, true, "own"},
        {"default when nothing", Published::None, false, false, "default"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Flow flow;
        flow.AddNode(MakeNode(3, c.sourceHasProperty ? std::map<std::string, std::string>{{"Output", "stored"}}
                                                     : std::map<std::string, std::string>{}));
        flow.AddNode(MakeNode(7, c.ownProperty ? std::map<std::string, std::string>{{"Input", "own"}}
                                               : std::map<std::string, std::string>{}));
        flow.AddLink(MakeLink(1, 3, "Output", 7, "Input"));
        SessionState state;
        // The key is "node_", the id of the source, "_" and the name of its output pin.
        if (c.published == Published::String)
            state.SetString("node_3_Output", "abc");
        else if (c.published == Published::Number)
            state.SetNumber("node_3_Output", 4);
        else if (c.published == Published::Json)
            state.SetJson("node_3_Output", "abc");

        NodeExecutionContext context;
        context.node = flow.FindNode(7);
        context.flow = &flow;
        context.sessionState = &state;
        EXPECT_EQ(context.GetInput("Input", "default"), c.expected);
    }
}

TEST(NodeExecutionContext, GetInputConsultsOnlyTheFirstLinkIntoAPin)
{
    Flow flow;
    flow.AddNode(MakeNode(2));
    flow.AddNode(MakeNode(7, {{"Input", "own"}}));
    // The search stops at this link even though its source does not exist, and goes on to the
    // node's own property. Trying the next link would have given "from second link".
    flow.AddLink(MakeLink(1, 99, "Output", 7, "Input")); // source node missing
    flow.AddLink(MakeLink(2, 2, "Output", 7, "Input"));
    SessionState state;
    state.SetString("node_2_Output", "from second link");
    NodeExecutionContext context{flow.FindNode(7), &flow, &state};
    EXPECT_EQ(context.GetInput("Input", "default"), "own");

    // Pin names match byte for byte; an execution link never feeds a data pin.
    flow.links.insert(flow.links.begin(), MakeLink(3, 2, "exec_out_Out", 7, "exec_in_Input"));
    // Both links are put in front, where a looser comparison would meet them first. Either would
    // then lead to node 2 and its published text instead of "own".
    flow.links.insert(flow.links.begin(), MakeLink(4, 2, "Output", 7, "input"));
    EXPECT_EQ(context.GetInput("Input", "default"), "own");
}

TEST(NodeExecutionContext, GetInputKeepsTheMinusSignOfANegativeSourceId)
{
    Flow flow;
    flow.nodes.push_back(MakeNode(-5));
    flow.nodes.push_back(MakeNode(7));
    flow.links.push_back(MakeLink(1, -5, "Output", 7, "Input"));
    SessionState state;
    state.SetString("node_-5_Output", "negative");
    // The node's address is taken after the last push_back, so no later growth of the container
    // can move the node away from it.
    NodeExecutionContext context{&flow.nodes[1], &flow, &state};
    EXPECT_EQ(context.GetInput("Input"), "negative");
}

TEST(NodeExecutionContext, PartialContextsFallBackWithoutConsultingLinks)
{
    Flow flow;
    flow.AddNode(MakeNode(3, {{"Output", "stored"}}));
    flow.AddNode(MakeNode(7, {{"Input", "5"}}));
    flow.AddLink(MakeLink(1, 3, "Output", 7, "Input"));
    SessionState state;
    state.SetString("node_3_Output", "abc");
    FlowNode* node = flow.FindNode(7);

    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // arguments at the commas inside the braces.
    EXPECT_EQ((NodeExecutionContext{nullptr, &flow, &state}).GetInput("Input", "d"), "d");
    // Without a flow or a session the link is ignored altogether. The node's own "5" is read,
    // neither the published "abc" nor the "stored" property of the source.
    EXPECT_EQ((NodeExecutionContext{node, nullptr, &state}).GetInput("Input", "d"), "5");
    EXPECT_EQ((NodeExecutionContext{node, &flow, nullptr}).GetInput("Input", "d"), "5");
    EXPECT_EQ((NodeExecutionContext{node, nullptr, &state}).GetInput("Missing", "d"), "d");

    // Without a session state nothing is published, not even the property.
    NodeExecutionContext{node, &flow, nullptr}.SetOutput("Result", "x");
    EXPECT_EQ(node->properties.count("Result"), 0u);
    // With no node there is no id to build a key from, so nothing reaches the session.
    NodeExecutionContext{nullptr, &flow, &state}.SetOutput("Result", "x");
    EXPECT_FALSE(state.Contains("node_7_Result"));
}

TEST(NodeExecutionContext, SetOutputPublishesToSessionAndProperty)
{
    FlowNode node = MakeNode(12, {{"Result", "old"}});
    SessionState state;
    // The session already holds a number under this key, and the string must take its place.
    state.SetNumber("node_12_Result", 1);
    NodeExecutionContext context;
    context.node = &node;
    context.sessionState = &state; // no flow needed
    context.SetOutput("Result", "x");
    EXPECT_EQ(state.GetString("node_12_Result", "missing"), "x");
    EXPECT_EQ(node.properties["Result"], "x");
}

TEST(NodeExecutionContext, FindLinkedNodeReachesEitherEndOfALink)
{
    Flow flow;
    flow.AddNode(MakeNode(3));
    flow.AddNode(MakeNode(7));
    // These links are never added to the flow, which shows that only their ids are used: the flag
    // picks the target end when true and the source end when false, and the flow then finds the
    // node.
    const FlowLink link = MakeLink(1, 3, "Output", 7, "Input");
    const FlowLink dangling = MakeLink(2, 3, "Output", 42, "Input");
    NodeExecutionContext context;
    context.flow = &flow;
    EXPECT_EQ(context.FindLinkedNode(&link, false), flow.FindNode(3));
    EXPECT_EQ(context.FindLinkedNode(&link, true), flow.FindNode(7));
    EXPECT_EQ(context.FindLinkedNode(&dangling, true), nullptr);
    EXPECT_EQ(context.FindLinkedNode(nullptr, false), nullptr);
    context.flow = nullptr;
    EXPECT_EQ(context.FindLinkedNode(&link, false), nullptr);
}

TEST(BaseNodeType, ExecutionOutputLinksAreTheDeclaredPinsInLinkOrder)
{
    NodeDefinition definition;
    definition.executionOutputs = {{"True", "execution"}, {"False", "execution"}};
    definition.outputs = {{"Result", "boolean"}};

    Flow flow;
    // A link qualifies when it leaves node 5 from "exec_out_" plus a declared execution pin. Link
    // 2 names an undeclared pin, 3 and 6 lack the prefix, and 4 leaves another node. Links 1 and 5
    // remain in that order, although True is declared before False.
    flow.links = {
        MakeLink(1, 5, "exec_out_False", 8, "exec_in_In"),
        MakeLink(2, 5, "exec_out_Other", 9, "exec_in_In"),
        MakeLink(3, 5, "Result", 9, "Input"),
        MakeLink(4, 6, "exec_out_True", 9, "exec_in_In"),
        MakeLink(5, 5, "exec_out_True", 10, "exec_in_In"),
        MakeLink(6, 5, "True", 10, "exec_in_In"),
    };
    std::vector<int32_t> ids;
    for (FlowLink* link : BaseNodeType::GetExecutionOutputLinks(&flow, 5, &definition))
        ids.push_back(link->id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 5}));

    EXPECT_TRUE(BaseNodeType::GetExecutionOutputLinks(nullptr, 5, &definition).empty());
    EXPECT_TRUE(BaseNodeType::GetExecutionOutputLinks(&flow, 5, nullptr).empty());
}

TEST(NodeDefinition, NewDefinitionHasTheDefaultColourAndNoPins)
{
    NodeDefinition definition;
    EXPECT_EQ(definition.color, (std::vector<int32_t>{100, 150, 200}));
    EXPECT_TRUE(definition.type.empty());
    EXPECT_TRUE(definition.inputs.empty() && definition.outputs.empty());
    EXPECT_TRUE(definition.executionInputs.empty() && definition.executionOutputs.empty());
}
