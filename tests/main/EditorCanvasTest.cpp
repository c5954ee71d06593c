// The open flow on the editor's canvas, driven through SDL's event queue in the whole application:
// node types dragged from the palette onto the canvas, links made and refused, nodes deleted.
#include "main/VeskAppFixture.h"

#include "engine/NodeDefinition.h"
#include "ui/NodeEditor.h"
#include "ui/NodeEditorContext.h"
#include "ui/NodeEditorViewTestAccess.h"

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using Access = VeskAppTestAccess;

// Drives the canvas with synthetic mouse and key events and then checks two sides: the Flow the
// test still holds through its shared pointer, and the canvas state reached through the test
// access class. StartEditing opens the flow, and pin centres and node rectangles are then read
// from the canvas, so clicks follow the real layout instead of fixed coordinates. Those positions
// must be read after the flow is shown and before the input that uses them.
class EditorCanvasTest : public VeskAppFixture
{
protected:
    NodeEditorContext& Canvas(VeskApp& app) { return *NodeEditorViewTestAccess::Context(Access::View(app)); }
    ImVec2 Pin(VeskApp& app, int32_t node, const std::string& name, bool isInput)
    {
        // The id lookup creates an id if there is none, but `at` throws when the canvas holds no
        // pin under that id, so a misspelt pin name ends the test here.
        const int64_t id = Access::View(app).GetOrCreatePinId(node, name, isInput);
        return Canvas(app).pins.at(static_cast<NodeEditor::PinId>(id)).centre;
    }

    // Press at `from`, move to `to` and hold there a frame, release.
    void DragAndHold(ImVec2 from, ImVec2 to)
    {
        MouseTo(from);
        MouseButton(true);
        // Four equal steps, so that the canvas sees a movement and not a jump: from x = 20 to x =
        // 420 the mouse visits 120, 220, 320 and 420. The product is a float before it is divided,
        // so no step is truncated.
        for (int i = 1; i <= 4; ++i)
            MouseTo(ImVec2(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4));
        Frames(1);
        MouseButton(false);
        Frames(1);
    }

    void PressKey(SDL_Keycode key, SDL_Scancode scancode)
    {
        // Down and up each get their own frame, so the press is seen before the release arrives.
        for (bool down : {true, false})
        {
            SDL_Event event{};
            event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
            event.key.windowID = MainWindowId();
            event.key.key = key;
            event.key.scancode = scancode;
            event.key.down = down;
            SDL_PushEvent(&event);
            Frames(1);
        }
    }
};

TEST_F(EditorCanvasTest, APaletteEntryDroppedOnTheCanvasAsksForItsTypeAtTheCanvasPointUnderTheMouse)
{
    auto flow = std::make_shared<Flow>();
    // With this viewport, screen and canvas coordinates differ, so a command carrying the raw
    // mouse position would fail the checks at the end.
    flow->viewport = FlowViewport{30.0f, -20.0f, 1.25f};
    VeskApp& app = StartEditing(flow);
    std::vector<std::tuple<std::string, float, float>> created;
    // The action only records what the command carries. It holds `created` by reference, so the
    // vector must outlive every frame that can run the command.
    Access::Commands(app).Register(CommandId::CreateNode, [&](const Command& command) {
        created.emplace_back(command.target, command.x, command.y);
    });

    // The first entry under the first header of the palette.
    ImGuiWindow* list = nullptr;
    // Dear ImGui builds a child window's name from its parent's name and an id, hence the search
    // for a part of it.
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string(window->Name).find("/NodeList") != std::string::npos)
            list = window;
    ASSERT_NE(list, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Skips the header's height and the spacing below it, then goes half a text line down to the
    // entry's middle. With a 13 pixel font and Dear ImGui's default style that is 19 + 4 + 6.5 =
    // 29.5 pixels below the start of the list.
    const ImVec2 entry(list->DC.CursorStartPos.x + 60.0f, list->DC.CursorStartPos.y + ImGui::GetFrameHeight() +
                                                              style.ItemSpacing.y + ImGui::GetTextLineHeight() / 2);
    const ImVec2 drop(900.0f, 300.0f);
    DragAndHold(entry, drop);
    Frames(2);

    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(std::get<0>(created[0]), "TestSink") << "entries follow the type ids";
    // ScreenToCanvas works on the current context, which has to be set by hand outside the view's
    // own drawing and is cleared again afterwards.
    NodeEditor::SetCurrentContext(&Canvas(app));
    const ImVec2 expected = NodeEditor::ScreenToCanvas(drop);
    NodeEditor::SetCurrentContext(nullptr);
    EXPECT_NEAR(std::get<1>(created[0]), expected.x, 1e-3);
    EXPECT_NEAR(std::get<2>(created[0]), expected.y, 1e-3);
}

TEST_F(EditorCanvasTest, LinksAreMadeOnceBetweenCompatiblePinsAndGoWithTheirNode)
{
    auto flow = std::make_shared<Flow>();
    flow->AddNode(FlowNode{1, "TestSource", 20.0f, 40.0f, {}});
    flow->AddNode(FlowNode{2, "TestSink", 400.0f, 40.0f, {}});
    VeskApp& app = StartEditing(flow);

    DragAndHold(Pin(app, 1, "Text", false), Pin(app, 2, "Text", true));
    ASSERT_EQ(flow->links.size(), 1u);
    EXPECT_EQ(flow->links[0].id, 1);
    EXPECT_TRUE(Access::FlowModified(app));

    // The same two pins, dragged from input to output: the direction of the drag must not make it
    // a different link.
    DragAndHold(Pin(app, 2, "Text", true), Pin(app, 1, "Text", false));
    EXPECT_EQ(flow->links.size(), 1u) << "a duplicate link is refused";
    DragAndHold(Pin(app, 1, "Text", false), Pin(app, 2, "Count", true));
    DragAndHold(Pin(app, 1, "exec_out_Out", false), Pin(app, 2, "Text", true));
    EXPECT_EQ(flow->links.size(), 1u) << "incompatible pins are refused";
    DragAndHold(Pin(app, 1, "exec_out_Out", false), Pin(app, 2, "exec_in_In", true));
    ASSERT_EQ(flow->links.size(), 2u);
    // The three refused drags in between used up no link id.
    EXPECT_EQ(flow->links[1].id, 2);

    // A reference into the canvas's own map, used only before Delete takes the node away.
    const NodeEditor::NodeState& sink = Canvas(app).nodes.at(2);
    MouseTo(ImVec2(sink.rectMin.x + 40.0f, sink.rectMin.y + 10.0f));
    MouseButton(true);
    MouseButton(false);
    EXPECT_EQ(Access::View(app).m_SelectedNodeId, 2);
    PressKey(SDLK_DELETE, SDL_SCANCODE_DELETE);
    ASSERT_EQ(flow->nodes.size(), 1u);
    EXPECT_EQ(flow->nodes[0].id, 1);
    EXPECT_TRUE(flow->links.empty()) << "deleting a node deletes its links";
}

TEST_F(EditorCanvasTest, AFlowOpenedAfterAnotherShowsItsOwnPositions)
{
    auto first = std::make_shared<Flow>();
    first->AddNode(FlowNode{1, "TestSource", 100.0f, 100.0f, {}});
    VeskApp& app = StartEditing(first);
    EXPECT_EQ(Access::View(app).GetFlow(), first.get());

    Access::SetCurrentFlow(app, nullptr);
    EXPECT_EQ(Access::View(app).GetFlow(), nullptr) << "the view lets go of a flow that closes";
    first.reset();
    // Freed and allocated again, the new flow often takes the old one's address.
    auto second = std::make_shared<Flow>();
    // The same node id as in the first flow, so canvas state kept by id would show up as the old
    // position, 100, 100.
    second->AddNode(FlowNode{1, "TestSink", 300.0f, 50.0f, {}});
    Access::SetCurrentFlow(app, second);
    Frames(2);
    EXPECT_EQ(Canvas(app).nodes.at(1).position.x, 300.0f);
    EXPECT_EQ(Canvas(app).nodes.at(1).position.y, 50.0f);
    // The other direction: the canvas must not write a stale position back into the new flow.
    EXPECT_EQ(second->nodes[0].x, 300.0f);
}

TEST_F(EditorCanvasTest, ANodeSelectedInOneFlowArrivesUnselectedInTheNext)
{
    auto first = std::make_shared<Flow>();
    first->AddNode(FlowNode{1, "TestSource", 100.0f, 100.0f, {}});
    VeskApp& app = StartEditing(first);
    const NodeEditor::NodeState& node = Canvas(app).nodes.at(1);
    MouseTo(ImVec2(node.rectMin.x + 40.0f, node.rectMin.y + 10.0f));
    MouseButton(true);
    MouseButton(false);
    ASSERT_EQ(Access::View(app).m_SelectedNodeId, 1);

    // The next flow has a node with the same id, somewhere else.
    auto second = std::make_shared<Flow>();
    second->AddNode(FlowNode{1, "TestSink", 900.0f, 500.0f, {}});
    // Goes straight from one flow to the next, without the null flow in between that the test
    // above uses.
    Access::SetCurrentFlow(app, second);
    Frames(2);
    // Zero stands for no selected node.
    EXPECT_EQ(Access::View(app).m_SelectedNodeId, 0);
    PressKey(SDLK_DELETE, SDL_SCANCODE_DELETE);
    EXPECT_EQ(second->nodes.size(), 1u) << "Delete removed a node the user never selected";
}

TEST_F(EditorCanvasTest, APlainClickOnALinkSelectsThatLinkAlone)
{
    auto flow = std::make_shared<Flow>();
    flow->AddNode(FlowNode{1, "TestSource", 20.0f, 40.0f, {}});
    flow->AddNode(FlowNode{2, "TestSink", 400.0f, 40.0f, {}});
    flow->AddLink(FlowLink{1, 1, "Text", 2, "Text"});
    VeskApp& app = StartEditing(flow);

    // A node selected first, by a click on its body.
    const NodeEditor::NodeState& source = Canvas(app).nodes.at(1);
    MouseTo(ImVec2(source.rectMin.x + 40.0f, source.rectMin.y + 10.0f));
    MouseButton(true);
    MouseButton(false);
    ASSERT_EQ(Access::View(app).m_SelectedNodeId, 1);

    // Then a click halfway along the link, and Delete.
    const ImVec2 from = Pin(app, 1, "Text", false);
    const ImVec2 to = Pin(app, 2, "Text", true);
    // Relies on the drawn link passing through the point midway between its two pins.
    MouseTo(ImVec2((from.x + to.x) / 2, (from.y + to.y) / 2));
    MouseButton(true);
    MouseButton(false);
    PressKey(SDLK_DELETE, SDL_SCANCODE_DELETE);
    EXPECT_TRUE(flow->links.empty()) << "the clicked link goes";
    // Needed beside the check on the links: had node 1 stayed selected, Delete could have removed
    // it and its link with it, and the links would be empty all the same.
    EXPECT_EQ(flow->nodes.size(), 2u) << "the node selected before stays";
}
} // namespace
