// The flow view on a real canvas with injected mouse and keyboard input: links dragged between
// pins, nodes and links deleted, positions and the viewport kept in step with the flow, dropped
// node types, and how nodes and links are drawn.
#include "ui/NodeEditorView.h"

#include "engine/Flow.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeRegistry.h"
#include "support/LogCapture.h"
#include "ui/CanvasFixture.h"
#include "ui/NodeEditorViewTestAccess.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Access = NodeEditorViewTestAccess;

std::shared_ptr<NodeDefinition> Definition(NodeDefinition definition)
{
    return std::make_shared<NodeDefinition>(std::move(definition));
}

FlowNode MakeNode(int32_t id, const std::string& type, float x, float y)
{
    FlowNode node;
    node.id = id;
    node.type = type;
    node.x = x;
    node.y = y;
    return node;
}

FlowLink MakeLink(int32_t id, int32_t fromNode, const std::string& fromPin, int32_t toNode, const std::string& toPin)
{
    return FlowLink{id, fromNode, fromPin, toNode, toPin};
}

bool SameColor(ImU32 drawn, const ImVec4& expected) { return drawn == ImGui::ColorConvertFloat4ToU32(expected); }

class FlowViewTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        ASSERT_TRUE(m_View.InitializeTheme());
        m_Registry.RegisterNodeDefinition(Definition({.type = "Source",
                                                      .name = "Source",
                                                      .outputs = {{"Text", "string"}, {"Count", "integer"}},
                                                      .executionOutputs = {{"Out", "execution"}}}));
        m_Registry.RegisterNodeDefinition(Definition({.type = "Sink",
                                                      .name = "Sink",
                                                      .inputs = {{"Text", "string"}, {"Number", "number"}},
                                                      .executionInputs = {{"In", "execution"}}}));
        m_Registry.RegisterNodeDefinition(Definition({.type = "Plugin",
                                                      .name = "Plugin",
                                                      .inputs = {{"A", "string"}, {"B", "string"}},
                                                      .executionInputs = {{"Run", "execution"}}}));
        m_Registry.RegisterNodeDefinition(
            Definition({.type = "ButtonEvent",
                        .name = "Button",
                        .executionOutputs = {{.name = "Trigger", .type = "execution", .editor = PinEditor::Button}}}));
        m_View.SetNodeRegistry(&m_Registry);
        m_View.m_OnFlowModified = [this] { ++m_Modified; };
    }

    // The view draws the canvas in a window filling the 800 x 600 display; `m_InWindow` runs once
    // after it, inside that window; `m_Dialog`, when set, draws a window of its own over it.
    void Frame() override
    {
        ImGui::NewFrame();
        BeginHostWindow();
        m_View.Render();
        if (m_InWindow)
        {
            auto once = std::move(m_InWindow);
            m_InWindow = nullptr;
            once();
        }
        ImGui::End();
        if (m_Dialog)
            m_Dialog();
        ImGui::Render();
    }

    void Bind(Flow& flow)
    {
        m_View.SetFlow(&flow);
        Frame();
        Frame();
        m_Modified = 0;
    }

    NodeEditorContext& Canvas() { return *Access::Context(m_View); }
    ImVec2 Pin(int32_t node, const std::string& name, bool isInput)
    {
        return Canvas().pins.at(static_cast<NodeEditor::PinId>(m_View.GetOrCreatePinId(node, name, isInput))).centre;
    }
    ImVec2 Title(int32_t node)
    {
        const NodeEditor::NodeState& state = Canvas().nodes.at(static_cast<NodeEditor::NodeId>(node));
        return ImVec2(state.rectMin.x + 30.0f, state.rectMin.y + 12.0f);
    }
    // A link drag: the canvas reports the pair in the frame after the mouse reaches the second pin.
    void Connect(ImVec2 from, ImVec2 to)
    {
        MouseTo(from);
        Press();
        MouseTo(ImVec2((from.x + to.x) / 2, (from.y + to.y) / 2));
        MouseTo(to);
        Frame();
        Release();
    }
    void PressKey(ImGuiKey key)
    {
        Key(key, true);
        Key(key, false);
    }

    NodeRegistry m_Registry;
    // Declared before the view, which reads its commands from it, so it goes after the view.
    CommandTable m_Commands;
    NodeEditorView m_View;
    Flow m_Flow;
    int m_Modified = 0;
    std::function<void()> m_InWindow;
    std::function<void()> m_Dialog;
};

TEST_F(FlowViewTest, DraggedLinksRunFromOutputToInputOnceAndTakeTheNextId)
{
    m_Flow.AddNode(MakeNode(1, "Source", 40.0f, 60.0f));
    m_Flow.AddNode(MakeNode(2, "Sink", 420.0f, 60.0f));
    for (int32_t id : {1, 2, 5})
        m_Flow.AddLink(MakeLink(id, 7, "Gone", 8, "Gone"));
    Bind(m_Flow);
    EXPECT_EQ(Access::NextLinkId(m_View), 6);

    Connect(Pin(1, "Text", false), Pin(2, "Text", true));
    ASSERT_EQ(m_Flow.links.size(), 4u);
    const FlowLink& made = m_Flow.links.back();
    EXPECT_EQ(made.id, 6);
    EXPECT_EQ(made.fromNode, 1);
    EXPECT_EQ(made.fromPin, "Text");
    EXPECT_EQ(made.toNode, 2);
    EXPECT_EQ(made.toPin, "Text");
    EXPECT_EQ(m_Modified, 1);

    // The same pins again, from either end: nothing new.
    Connect(Pin(1, "Text", false), Pin(2, "Text", true));
    Connect(Pin(2, "Text", true), Pin(1, "Text", false));
    EXPECT_EQ(m_Flow.links.size(), 4u);

    // Dragged from the input: still from the output to the input, with the following id.
    Connect(Pin(2, "exec_in_In", true), Pin(1, "exec_out_Out", false));
    ASSERT_EQ(m_Flow.links.size(), 5u);
    EXPECT_EQ(m_Flow.links.back().id, 7);
    EXPECT_EQ(m_Flow.links.back().fromPin, "exec_out_Out");
    EXPECT_EQ(m_Flow.links.back().toPin, "exec_in_In");
    EXPECT_GE(m_Flow.nextLinkId, 8) << "the flow's own counter moves past the new link";
}

TEST_F(FlowViewTest, IncompatiblePinsAreRefused)
{
    struct Case
    {
        const char* from;
        const char* to;
        bool linked;
    };
    const Case cases[] = {
        {"Text", "Number", false},       // string into number
        {"exec_out_Out", "Text", false}, // execution into data
        {"Text", "exec_in_In", false},   // data into execution
        {"Count", "Number", true},       // integer into number
    };
    for (const Case& c : cases)
    {
        Flow flow;
        flow.AddNode(MakeNode(1, "Source", 40.0f, 60.0f));
        flow.AddNode(MakeNode(2, "Sink", 420.0f, 60.0f));
        Bind(flow);
        Connect(Pin(1, c.from, false), Pin(2, c.to, true));
        EXPECT_EQ(flow.links.size(), c.linked ? 1u : 0u) << c.from << " -> " << c.to;
        m_View.SetFlow(nullptr);
    }
}

TEST_F(FlowViewTest, DeletingANodeTakesItsLinksPinRecordsAndPosition)
{
    m_Flow.AddNode(MakeNode(1, "Source", 40.0f, 60.0f));
    m_Flow.AddNode(MakeNode(2, "Sink", 420.0f, 60.0f));
    m_Flow.AddNode(MakeNode(3, "Sink", 420.0f, 300.0f));
    m_Flow.AddLink(MakeLink(1, 1, "Text", 2, "Text"));
    m_Flow.AddLink(MakeLink(2, 1, "exec_out_Out", 2, "exec_in_In"));
    m_Flow.AddLink(MakeLink(3, 1, "Text", 3, "Text"));
    std::vector<int32_t> deleted;
    m_View.m_OnNodeDeleted = [&](int32_t id) { deleted.push_back(id); };
    Bind(m_Flow);
    const int64_t sinkPin = m_View.GetOrCreatePinId(2, "Text", true);

    Click(Title(2));
    EXPECT_EQ(m_View.m_SelectedNodeId, 2);
    PressKey(ImGuiKey_Delete);

    ASSERT_EQ(m_Flow.nodes.size(), 2u);
    EXPECT_EQ(m_Flow.FindNode(2), nullptr);
    ASSERT_EQ(m_Flow.links.size(), 1u);
    EXPECT_EQ(m_Flow.links[0].id, 3);
    EXPECT_EQ(deleted, std::vector<int32_t>{2});
    EXPECT_EQ(m_Modified, 1);
    EXPECT_EQ(Access::Positions(m_View).count(2), 0u);
    EXPECT_EQ(m_View.GetPinInfo(sinkPin).nodeId, 0);

    // A selected link goes alone; its nodes stay.
    m_Modified = 0;
    const ImVec2 a = Pin(1, "Text", false);
    const ImVec2 b = Pin(3, "Text", true);
    Click(ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2));
    PressKey(ImGuiKey_Delete);
    EXPECT_TRUE(m_Flow.links.empty());
    EXPECT_EQ(m_Flow.nodes.size(), 2u);
    EXPECT_EQ(m_Modified, 1);
}

// Delete is the canvas's command: pressed while a dialog has the keyboard, or typed into the
// dialog's text field, it leaves the selected node alone.
TEST_F(FlowViewTest, DeleteInADialogLeavesTheSelectedNodesAlone)
{
    m_Flow.AddNode(MakeNode(1, "Source", 40.0f, 60.0f));
    Bind(m_Flow);
    Click(Title(1));
    ASSERT_EQ(m_View.m_SelectedNodeId, 1);

    char text[32] = "abc";
    ImVec2 field;
    m_Dialog = [&] {
        ImGui::SetNextWindowPos(ImVec2(450.0f, 350.0f));
        ImGui::SetNextWindowSize(ImVec2(300.0f, 150.0f));
        ImGui::Begin("Dialog", nullptr, ImGuiWindowFlags_NoMove);
        ImGui::InputText("##Name", text, sizeof(text));
        field = ImGui::GetItemRectMin();
        ImGui::End();
    };
    Frame();
    Click(ImVec2(600.0f, 470.0f)); // the dialog's empty part
    PressKey(ImGuiKey_Delete);
    EXPECT_NE(m_Flow.FindNode(1), nullptr) << "Delete in a dialog removed the canvas's node";

    Click(ImVec2(field.x + 2.0f, field.y + 4.0f)); // the caret before "abc"
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    PressKey(ImGuiKey_Delete);
    EXPECT_STREQ(text, "bc");
    EXPECT_NE(m_Flow.FindNode(1), nullptr) << "Delete in a dialog's text field removed the canvas's node";
    EXPECT_EQ(m_Modified, 0);

    // Back on the canvas, the same selection goes with Delete.
    m_Dialog = nullptr;
    Click(Title(1));
    PressKey(ImGuiKey_Delete);
    EXPECT_EQ(m_Flow.FindNode(1), nullptr);
}

TEST_F(FlowViewTest, DisconnectingAPinRemovesOnlyItsLinksAndAlwaysReportsAChange)
{
    m_Flow.AddLink(MakeLink(1, 1, "Text", 2, "Text"));
    m_Flow.AddLink(MakeLink(2, 1, "Text", 3, "Text"));
    m_Flow.AddLink(MakeLink(3, 4, "Text", 2, "Text"));
    m_Flow.AddLink(MakeLink(4, 2, "Text", 5, "Text")); // the output of the same name
    m_Flow.AddLink(MakeLink(4, 1, "Text", 6, "Text")); // a hand-written file may repeat an id
    m_View.SetFlow(&m_Flow);

    m_View.DisconnectPin(2, "Text", true);
    ASSERT_EQ(m_Flow.links.size(), 3u);
    EXPECT_EQ(m_Flow.links[0].id, 2);
    EXPECT_EQ(m_Flow.links[1].fromNode, 2);
    m_View.DisconnectPin(1, "Text", false);
    ASSERT_EQ(m_Flow.links.size(), 1u);
    EXPECT_EQ(m_Flow.links[0].fromNode, 2) << "the other link of the repeated id stays";
    m_View.DisconnectPin(9, "Text", true);
    EXPECT_EQ(m_Flow.links.size(), 1u);
    EXPECT_EQ(m_Modified, 3);
}

TEST_F(FlowViewTest, PositionsAndViewportRoundTripBetweenFlowAndCanvas)
{
    m_Flow.AddNode(MakeNode(1, "Source", 120.0f, 180.0f));
    m_Flow.AddNode(MakeNode(2, "Sink", 0.0f, 0.0f));
    m_Flow.viewport = FlowViewport{10.0f, 20.0f, 1.5f};
    Bind(m_Flow);
    EXPECT_EQ(Canvas().nodes.at(1).position.x, 120.0f);
    EXPECT_EQ(Canvas().nodes.at(1).position.y, 180.0f);
    EXPECT_EQ(Canvas().panning.x, 10.0f);
    EXPECT_EQ(Canvas().panning.y, 20.0f);
    EXPECT_EQ(Canvas().zoom, 1.5f);
    EXPECT_EQ(m_Modified, 0) << "showing a flow changes nothing in it";

    // A node dragged on the canvas moves in the flow, in canvas units.
    Drag(Title(1), ImVec2(Title(1).x + 60.0f, Title(1).y + 30.0f));
    EXPECT_FLOAT_EQ(m_Flow.nodes[0].x, 160.0f);
    EXPECT_FLOAT_EQ(m_Flow.nodes[0].y, 200.0f);
    EXPECT_EQ(Access::Positions(m_View).at(1).x, m_Flow.nodes[0].x);
    EXPECT_GT(m_Modified, 0);
    // A node at the canvas origin is never written back.
    EXPECT_EQ(m_Flow.nodes[1].x, 0.0f);

    // Panning changes the viewport in the same frame, and reports it in each frame that moved it.
    m_Modified = 0;
    m_Middle.downNow = true;
    MouseTo(ImVec2(600.0f, 500.0f));
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Middle, true);
    Frame();
    MouseTo(ImVec2(640.0f, 520.0f));
    EXPECT_NE(Canvas().panning.x, 10.0f);
    EXPECT_EQ(m_Flow.viewport.panX, Canvas().panning.x);
    EXPECT_EQ(m_Flow.viewport.panY, Canvas().panning.y);
    EXPECT_GE(m_Modified, 1);
    m_Middle.downNow = false;
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Middle, false);
    Frame();
    Frame();
    m_Modified = 0;
    Frame();
    EXPECT_EQ(m_Modified, 0) << "a still canvas reports nothing";
    EXPECT_EQ(m_Flow.viewport.panX, Canvas().panning.x);

    // Binding the bound flow again reloads nothing; binding another flow and back does.
    m_Flow.nodes[0].x = 300.0f;
    m_View.SetFlow(&m_Flow);
    Frame();
    EXPECT_FLOAT_EQ(Canvas().nodes.at(1).position.x, 160.0f);
    EXPECT_FLOAT_EQ(m_Flow.nodes[0].x, 160.0f) << "the canvas position wins and is written back";
    Flow other;
    m_View.SetFlow(&other);
    m_Flow.nodes[0].x = 300.0f;
    m_View.SetFlow(&m_Flow);
    Frame();
    EXPECT_EQ(Canvas().nodes.at(1).position.x, 300.0f);
}

TEST_F(FlowViewTest, ADroppedNodeTypeIsAskedForOnceInTheNextFrameAtItsCanvasPosition)
{
    m_Flow.viewport = FlowViewport{-100.0f, 50.0f, 2.0f};
    Bind(m_Flow);
    std::vector<std::tuple<std::string, float, float>> created;
    m_View.RegisterCommands(m_Commands, {});
    m_Commands.Register(CommandId::CreateNode,
                        [&](const Command& command) { created.emplace_back(command.target, command.x, command.y); });

    m_InWindow = [this] {
        m_View.HandleDragDrop("Source", 100.0f, 100.0f);
        m_View.HandleDragDrop("Sink", 300.0f, 250.0f);
    };
    Frame();
    EXPECT_TRUE(created.empty()) << "created in the frame after the drop";
    Frame();
    ASSERT_EQ(created.size(), 1u) << "the later drop replaces the earlier";
    const auto& [type, x, y] = created[0];
    EXPECT_EQ(type, "Sink");
    NodeEditor::SetCurrentContext(&Canvas());
    const ImVec2 expected = NodeEditor::ScreenToCanvas(ImVec2(300.0f, 250.0f));
    NodeEditor::SetCurrentContext(nullptr);
    EXPECT_FLOAT_EQ(x, expected.x);
    EXPECT_FLOAT_EQ(y, expected.y);
    EXPECT_FLOAT_EQ(x, (300.0f - Canvas().canvasMin.x + 100.0f) / 2.0f);

    // Without a handler the drop is asked for once and dropped.
    LogCapture log;
    CommandTable none;
    m_View.RegisterCommands(none, {});
    m_InWindow = [this] { m_View.HandleDragDrop("Source", 10.0f, 10.0f); };
    Frame();
    Frame();
    EXPECT_EQ(log.Count("Render: Asking for the dropped node"), 1u);
    EXPECT_EQ(created.size(), 1u);
    m_View.RegisterCommands(m_Commands, {});
    EXPECT_FALSE(Access::HasPendingNode(m_View));
}

TEST_F(FlowViewTest, NodesShowTheirPinsInOrderAndLinksTheColourOfTheirSource)
{
    m_Flow.AddNode(MakeNode(1, "Plugin", 40.0f, 40.0f));
    m_Flow.AddNode(MakeNode(2, "Source", 400.0f, 40.0f));
    m_Flow.AddNode(MakeNode(3, "String", 40.0f, 300.0f)); // not registered here
    m_Flow.AddNode(MakeNode(4, "ButtonEvent", 400.0f, 300.0f));
    m_Flow.AddNode(MakeNode(5, "Sink", 2000.0f, 40.0f)); // outside the view
    m_Flow.AddLink(MakeLink(1, 4, "exec_out_Trigger", 1, "exec_in_Run"));
    m_Flow.AddLink(MakeLink(5, 2, "Text", 5, "Text"));
    m_Flow.AddLink(MakeLink(2, 3, "output", 1, "A"));
    m_Flow.AddLink(MakeLink(3, 2, "Count", 1, "B"));
    m_Flow.AddLink(MakeLink(4, 9, "Gone", 1, "A"));
    std::vector<int32_t> triggered;
    m_View.RegisterCommands(m_Commands, {});
    m_Commands.Register(CommandId::TriggerButton, [&](const Command& command) { triggered.push_back(command.node); });
    Bind(m_Flow);

    // Execution inputs first, then the data inputs in definition order, all at the left edge.
    const ImVec2 run = Pin(1, "exec_in_Run", true);
    const ImVec2 a = Pin(1, "A", true);
    const ImVec2 b = Pin(1, "B", true);
    EXPECT_LT(run.y, a.y);
    EXPECT_LT(a.y, b.y);
    EXPECT_EQ(run.x, a.x);
    // Outputs end at the right edge; execution outputs below the data outputs.
    const ImVec2 text = Pin(2, "Text", false);
    EXPECT_GT(text.x, Canvas().nodes.at(2).rectMin.x + 200.0f);
    EXPECT_LT(Pin(2, "Count", false).y, Pin(2, "exec_out_Out", false).y);
    // A node without a definition gets the fallback output.
    EXPECT_EQ(m_View.GetPinInfo(m_View.GetOrCreatePinId(3, "output", false)).nodeId, 3);
    EXPECT_EQ(Canvas().pins.count(static_cast<NodeEditor::PinId>(m_View.GetOrCreatePinId(3, "output", false))), 1u);

    EXPECT_TRUE(SameColor(Canvas().links.at(1).color, NodeEditorView::GetPinColor("execution")));
    EXPECT_TRUE(SameColor(Canvas().links.at(2).color, NodeEditorView::GetPinColor("")));
    EXPECT_TRUE(SameColor(Canvas().links.at(3).color, NodeEditorView::GetPinColor("integer")));
    // A node outside the view keeps its pins in place, so links into it still reach it.
    EXPECT_EQ(Canvas().nodes.at(5).culled, true);
    const ImVec2 far = Pin(5, "Text", true);
    EXPECT_GT(far.x, 1900.0f);
    EXPECT_GT(far.y, Pin(5, "exec_in_In", true).y);
    // A link from a missing node is handed over with a new pin id and stays undrawn.
    ASSERT_EQ(Canvas().links.count(4), 1u);
    EXPECT_EQ(Canvas().pins.count(Canvas().links.at(4).startPin), 0u);

    // The Trigger button sits between the title and the execution output, and runs the node.
    const NodeEditor::NodeState& button = Canvas().nodes.at(4);
    const ImVec2 trigger = Pin(4, "exec_out_Trigger", false);
    Click(ImVec2((button.rectMin.x + button.rectMax.x) / 2, trigger.y - 40.0f));
    EXPECT_EQ(triggered, std::vector<int32_t>{4});
}
} // namespace

namespace
{
// What the view keeps from frame to frame to draw a node follows what it was drawn from: a
// definition replaced in the registry, a node that changed type, a link moved to other pins.
TEST_F(FlowViewTest, ADrawnNodeFollowsItsDefinitionItsTypeAndItsLinksWhenTheyChange)
{
    m_Flow.AddNode(MakeNode(1, "Source", 40.0f, 40.0f));
    m_Flow.AddNode(MakeNode(2, "Sink", 400.0f, 40.0f));
    m_Flow.AddLink(MakeLink(1, 1, "Text", 2, "Text"));
    Bind(m_Flow);
    auto drawnNow = [&](int32_t node, const std::string& pin, bool isInput) {
        auto it = Canvas().pins.find(static_cast<NodeEditor::PinId>(m_View.GetOrCreatePinId(node, pin, isInput)));
        return it != Canvas().pins.end() && it->second.lastFrame == Canvas().frameIndex;
    };
    EXPECT_TRUE(drawnNow(2, "Number", true));
    EXPECT_TRUE(SameColor(Canvas().links.at(1).color, NodeEditorView::GetPinColor("string")));

    // A plugin or the flow's own nodes replace the definition while the flow is shown.
    m_Registry.RegisterNodeDefinition(
        Definition({.type = "Sink", .name = "Sink", .inputs = {{"Text", "string"}, {"Amount", "integer"}}}));
    Frame();
    EXPECT_TRUE(drawnNow(2, "Amount", true));
    EXPECT_FALSE(drawnNow(2, "Number", true));
    EXPECT_FALSE(drawnNow(2, "exec_in_In", true));

    // The source node becomes another type in place: its pins and its link's colour follow.
    m_Flow.nodes[0].type = "ButtonEvent";
    m_Flow.links[0].fromPin = "exec_out_Trigger";
    m_Flow.links[0].toPin = "Amount";
    Frame();
    EXPECT_TRUE(drawnNow(1, "exec_out_Trigger", false));
    EXPECT_FALSE(drawnNow(1, "Text", false));
    EXPECT_EQ(Canvas().links.at(1).startPin,
              static_cast<NodeEditor::PinId>(m_View.GetOrCreatePinId(1, "exec_out_Trigger", false)));
    EXPECT_EQ(Canvas().links.at(1).endPin, static_cast<NodeEditor::PinId>(m_View.GetOrCreatePinId(2, "Amount", true)));
}
} // namespace
