// Canvas pin ids of flow pins, pin types from the node definitions, the link rule and pin colours.
#include "ui/NodeEditorView.h"

#include "engine/Flow.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeRegistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Builds a definition from its type and four pin lists; the other fields keep their defaults. The
// execution lists come last and may be left out for nodes with data pins only.
std::shared_ptr<NodeDefinition> Definition(const std::string& type, std::vector<PinDefinition> inputs,
                                           std::vector<PinDefinition> outputs,
                                           std::vector<PinDefinition> executionInputs = {},
                                           std::vector<PinDefinition> executionOutputs = {})
{
    auto definition = std::make_shared<NodeDefinition>();
    definition->type = type;
    definition->inputs = std::move(inputs);
    definition->outputs = std::move(outputs);
    definition->executionInputs = std::move(executionInputs);
    definition->executionOutputs = std::move(executionOutputs);
    return definition;
}

FlowNode MakeNode(int32_t id, const std::string& type)
{
    FlowNode node;
    node.id = id;
    node.type = type;
    return node;
}
} // namespace

// An id is the node id times 100000 plus an offset taken from the pin's name and direction: input
// "Input" has offset 8399, so node 1 gives 108399. The exact numbers are pinned here, so a change
// to the hash or the block size fails this test.
TEST(NodeEditorViewPinsTest, PinIdsFollowTheNameHash)
{
    NodeEditorView view;
    EXPECT_EQ(view.GetOrCreatePinId(1, "Input", true), 108399);
    EXPECT_EQ(view.GetOrCreatePinId(3, "exec_out_Out", false), 325447);
    EXPECT_EQ(view.GetOrCreatePinId(1, "Input", true), 108399) << "a known pin keeps its id";
    // The way back from id to pin goes through the view's table, which holds the name and
    // direction that the number alone can't give.
    PinInfo info = view.GetPinInfo(325447);
    EXPECT_FALSE(info.isInput);
    EXPECT_EQ(info.pinName, "exec_out_Out");
    EXPECT_EQ(info.nodeId, 3);
    EXPECT_EQ(view.GetPinInfo(42).nodeId, 0) << "node id 0 marks an unknown pin";
    // Negative node ids keep their sign and stay in their own block.
    const int64_t negative = view.GetOrCreatePinId(-2, "Input", true);
    // The offset is added, not subtracted: -200000 + 8399 is -191601, so node -2 owns the ids from
    // -200000 up to -100001.
    EXPECT_EQ(negative, -200000 + 8399);
}

TEST(NodeEditorViewPinsTest, PinIdsNeverCollide)
{
    // An input and an output of one name ("FileId" on the file nodes) are two pins.
    NodeEditorView view;
    const int64_t input = view.GetOrCreatePinId(2, "Value", true);
    const int64_t output = view.GetOrCreatePinId(2, "Value", false);
    EXPECT_NE(input, output);
    EXPECT_TRUE(view.GetPinInfo(input).isInput);
    EXPECT_FALSE(view.GetPinInfo(output).isInput);

    // Names whose hashes meet: two inputs ("In600", "In1180"), and an input and an output whose
    // ranges overlap ("In1", "Out4458"). The first keeps its hashed id, the later one moves.
    struct Case
    {
        const char* first;
        bool firstIsInput;
        const char* second;
        bool secondIsInput;
    };
    for (Case c : {Case{"In600", true, "In1180", true}, Case{"In1", true, "Out4458", false}})
    {
        // A view that has seen no other pin shows which id the second name gets when nothing is in
        // its way.
        NodeEditorView alone;
        const int64_t hashedSecond = alone.GetOrCreatePinId(1, c.second, c.secondIsInput);

        NodeEditorView both;
        const int64_t first = both.GetOrCreatePinId(1, c.first, c.firstIsInput);
        // Checks the premise of the case: if the two names stopped sharing an id, the rest would
        // prove nothing about moved pins.
        EXPECT_EQ(first, hashedSecond) << c.first << " and " << c.second << " hash to one id";
        const int64_t second = both.GetOrCreatePinId(1, c.second, c.secondIsInput);
        EXPECT_NE(second, first);
        // Node 1 owns 100000 to 199999, and a pin that had to move lands at offset 30000 or above.
        EXPECT_GE(second, 100000 + 30000) << "moved pins stay in their node's block";
        EXPECT_LT(second, 200000);
        EXPECT_EQ(both.GetPinInfo(first).pinName, c.first);
        EXPECT_EQ(both.GetPinInfo(second).pinName, c.second);
        // A repeated request must find the moved id again instead of starting over from the hashed
        // one.
        EXPECT_EQ(both.GetOrCreatePinId(1, c.second, c.secondIsInput), second);
    }
}

// The pin tables are cleared when a different flow is bound, not when the view is unbound. Both
// flows are empty, which shows that a pin id can be made for a node the flow doesn't hold.
TEST(NodeEditorViewPinsTest, BindingAnotherFlowForgetsThePinIds)
{
    Flow first, second;
    NodeEditorView view;
    view.SetFlow(&first);
    const int64_t id = view.GetOrCreatePinId(1, "Input", true);
    view.SetFlow(&first);
    EXPECT_EQ(view.GetPinInfo(id).nodeId, 1) << "binding the bound flow again changes nothing";
    view.SetFlow(nullptr);
    EXPECT_EQ(view.GetPinInfo(id).nodeId, 1) << "unbinding keeps the tables";
    view.SetFlow(&second);
    EXPECT_EQ(view.GetPinInfo(id).nodeId, 0);
}

// Sets up a view over three nodes: 1 is a Source with outputs, 2 is a Target with inputs, and 3
// has a type that no definition covers. The tests reach pins through Out and In, which default to
// nodes 1 and 2.
class PinRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // "Upper" and "Odd" are there for the refusals: a type name in capitals, and a pin in the
        // execution list whose type is not "execution".
        m_Registry.RegisterNodeDefinition(Definition("Source", {},
                                                     {{"Int", "integer"},
                                                      {"Num", "number"},
                                                      {"Float", "float"},
                                                      {"Upper", "STRING"},
                                                      {"Json", "json"},
                                                      {"Str", "string"},
                                                      {"Any", "any"}},
                                                     {}, {{"Out", "execution"}, {"Odd", "string"}}));
        m_Registry.RegisterNodeDefinition(Definition(
            "Target", {{"Int", "integer"}, {"Num", "number"}, {"Str", "string"}, {"Any", "any"}, {"Json", "json"}}, {},
            {{"In", "execution"}}));
        m_Flow.AddNode(MakeNode(1, "Source"));
        m_Flow.AddNode(MakeNode(2, "Target"));
        m_Flow.AddNode(MakeNode(3, "Unknown"));
        m_View.SetNodeRegistry(&m_Registry);
        m_View.SetFlow(&m_Flow);
    }

    // Asking for an id also registers the pin, and the name isn't checked against the definition,
    // so a name such as "Missing" gets an id too.
    int64_t Out(const std::string& name, int32_t node = 1) { return m_View.GetOrCreatePinId(node, name, false); }
    int64_t In(const std::string& name, int32_t node = 2) { return m_View.GetOrCreatePinId(node, name, true); }

    // The view is given the addresses of the registry and the flow, so both are declared before it
    // and destroyed after it.
    NodeRegistry m_Registry;
    Flow m_Flow;
    NodeEditorView m_View;
};

// A link needs one output and one input on different nodes, both execution or both data, and types
// that fit. A type that can't be found refuses nothing: "Float" into "Num" fails from node 1 but
// passes from node 3, which has no definition.
TEST_F(PinRulesTest, CompatibilityFollowsDirectionKindAndType)
{
    struct Case
    {
        int64_t a, b;
        bool expected;
        const char* what;
    };
    // The exec_in_ and exec_out_ prefixes mark execution pins, and the rest of the name is looked
    // up in the definition. All ids are made while this table is built, before the first
    // comparison. 123 and 456 stay unregistered, since the ids of nodes 1 to 3 start at 100000.
    const Case cases[] = {
        {Out("Int"), In("Num"), true, "integer feeds number"},
        {Out("Num"), In("Int"), true, "number feeds integer"},
        {Out("Float"), In("Num"), false, "float does not feed number"},
        {Out("Upper"), In("Str"), false, "type names are compared exactly"},
        {Out("Json"), In("Str"), false, "json does not feed string"},
        {Out("Str"), In("Any"), true, "anything feeds any"},
        {Out("Any"), In("Json"), true, "any feeds anything"},
        {Out("Str"), In("Missing"), true, "an unknown pin has no type to refuse"},
        {In("Num"), Out("Int"), true, "the argument order does not matter"},
        {Out("exec_out_Out"), In("exec_in_In"), true, "execution to execution"},
        {Out("exec_out_Out"), In("Str"), false, "execution to data"},
        {Out("Str"), In("exec_in_In"), false, "data to execution"},
        {Out("exec_out_Odd"), In("exec_in_In"), false, "an execution pin typed otherwise"},
        {Out("Int"), Out("Num"), false, "two outputs"},
        {In("Int", 1), Out("Int"), false, "two pins of one node"},
        {Out("Int"), Out("Int"), false, "a pin with itself"},
        {Out("Int"), 0, false, "no pin"},
        {Out("Float", 3), In("Num"), true, "a node without a definition"},
        {123, 456, false, "two unregistered pins"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_View.ArePinsCompatible(c.a, c.b), c.expected) << c.what;

    // The same Float to Num pair is refused in the table above; here there is no flow to look the
    // types up in.
    NodeEditorView unbound;
    EXPECT_TRUE(unbound.ArePinsCompatible(unbound.GetOrCreatePinId(1, "Float", false),
                                          unbound.GetOrCreatePinId(2, "Num", true)))
        << "without a flow only direction and kind count";
}

TEST_F(PinRulesTest, PinTypesComeFromTheDefinitions)
{
    // FindDefinitionPinType searches the data pins of one direction in a single definition, so
    // "Int" is found among Source's outputs but not among its inputs.
    auto source = m_Registry.GetNodeDefinition("Source");
    EXPECT_EQ(NodeEditorView::FindDefinitionPinType(source.get(), "Int", false), "integer");
    EXPECT_EQ(NodeEditorView::FindDefinitionPinType(source.get(), "Int", true), "");
    EXPECT_EQ(NodeEditorView::FindDefinitionPinType(source.get(), "Out", false), "")
        << "execution pins are not searched";
    EXPECT_EQ(NodeEditorView::FindDefinitionPinType(nullptr, "Int", false), "");

    EXPECT_EQ(NodeEditorView::GetPinDataType(&m_Flow, &m_Registry, 1, "Json"), "json");
    // The prefix alone decides this one: Source has no execution output called "Nothing".
    EXPECT_EQ(NodeEditorView::GetPinDataType(&m_Flow, &m_Registry, 1, "exec_out_Nothing"), "execution");
    // From here each call breaks another step of the lookup: a name the definition lacks, a node
    // whose type isn't registered, a node id not in the flow, and no flow at all.
    EXPECT_EQ(NodeEditorView::GetPinDataType(&m_Flow, &m_Registry, 1, "Missing"), "");
    EXPECT_EQ(NodeEditorView::GetPinDataType(&m_Flow, &m_Registry, 3, "Json"), "");
    EXPECT_EQ(NodeEditorView::GetPinDataType(&m_Flow, &m_Registry, 9, "Json"), "");
    EXPECT_EQ(NodeEditorView::GetPinDataType(nullptr, &m_Registry, 1, "Json"), "");
}

// An output is matched against a link's from end and an input against its to end, so node 1's
// "Str" counts as connected only as an output. Names are case-sensitive, and the pins need no id
// beforehand.
TEST_F(PinRulesTest, ConnectedPinsAreFoundByNodeAndName)
{
    m_Flow.AddLink(FlowLink{1, 1, "Str", 2, "Str"});
    EXPECT_TRUE(m_View.IsPinConnected(1, "Str", false));
    EXPECT_TRUE(m_View.IsPinConnected(2, "Str", true));
    EXPECT_FALSE(m_View.IsPinConnected(1, "Str", true));
    EXPECT_FALSE(m_View.IsPinConnected(2, "str", true));
    NodeEditorView unbound;
    EXPECT_FALSE(unbound.IsPinConnected(1, "Str", false));
}

// Colours ignore case while the link rule does not: a "STRING" output is drawn like "string" and
// still can't feed a "string" input.
TEST(NodeEditorViewPinsTest, PinColoursFollowTheLowerCasedTypeName)
{
    struct Case
    {
        const char* type;
        ImVec4 color;
    };
    const Case cases[] = {
        {"string", {0.2f, 0.8f, 0.3f, 1.0f}},
        {"STRING", {0.2f, 0.8f, 0.3f, 1.0f}},
        {"int", {0.3f, 0.5f, 1.0f, 1.0f}},
        {"Number", {0.2f, 0.8f, 0.9f, 1.0f}},
        {"Boolean", {1.0f, 0.6f, 0.2f, 1.0f}},
        {"json", {0.7f, 0.4f, 1.0f, 1.0f}},
        {"blob", {0.6f, 0.4f, 0.2f, 1.0f}},
        {"path", {1.0f, 0.75f, 0.2f, 1.0f}},
        {"execution", {0.85f, 0.85f, 0.85f, 1.0f}},
        {"any", {0.6f, 0.6f, 0.6f, 1.0f}},
        {"", {0.6f, 0.6f, 0.6f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        ImVec4 color = NodeEditorView::GetPinColor(c.type);
        // The components are compared exactly, so the expected values must be the same float
        // literals that GetPinColor returns.
        EXPECT_EQ(color.x, c.color.x) << c.type;
        EXPECT_EQ(color.y, c.color.y) << c.type;
        EXPECT_EQ(color.z, c.color.z) << c.type;
        EXPECT_EQ(color.w, c.color.w) << c.type;
    }
}
