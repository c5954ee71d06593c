// The canvas behind a dialog, on a real X display: what the mouse does inside the dialog reaches
// no node of the flow behind it.
#include "main/DesktopFixture.h"

#include "engine/Flow.h"
#include "ui/NodeEditorContext.h"
#include "ui/NodeEditorViewTestAccess.h"

#include <algorithm>
#include <string>

namespace
{
constexpr const char* kOneNodeFlow = R"({"name": "One", "version": "1.0", "nodes": [
    {"id": 1, "type": "Integer", "position": {"x": 40, "y": 40}, "properties": {"value": "3"}}],
  "links": []})";

class CanvasUnderDialogTest : public DesktopFixture
{
protected:
    static NodeEditorContext& Canvas(VeskApp& app)
    {
        return *NodeEditorViewTestAccess::Context(VeskAppTestAccess::View(app));
    }

    // Pans the canvas until the node's middle lies at `at`; the pan is not the change looked for.
    void PutNodeAt(VeskApp& app, NodeEditor::NodeId id, ImVec2 at)
    {
        NodeEditorContext& canvas = Canvas(app);
        const NodeEditor::NodeState& node = canvas.nodes.at(id);
        canvas.panning.x += at.x - (node.rectMin.x + node.rectMax.x) * 0.5f;
        canvas.panning.y += at.y - (node.rectMin.y + node.rectMax.y) * 0.5f;
        Frames(3);
        ASSERT_TRUE(NodeEditor::InRect(at, node.rectMin, node.rectMax));
        ASSERT_TRUE(NodeEditor::InRect(at, canvas.canvasMin, canvas.canvasMax));
        VeskAppTestAccess::FlowModified(app) = false;
    }

    // The node stands where the flow had it, nothing is selected and the flow is unchanged.
    void ExpectFlowUntouched(VeskApp& app, const char* after)
    {
        const FlowNode* node = app.GetCurrentFlow()->FindNode(1);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->x, 40.0f) << after;
        EXPECT_EQ(node->y, 40.0f) << after;
        EXPECT_TRUE(Canvas(app).selectedNodes.empty()) << after;
        EXPECT_FALSE(VeskAppTestAccess::FlowModified(app)) << after;
    }
};

// A drag inside the OpenAI Settings dialog over a node, then a click on its close box over the
// node: the canvas hit-tests the raw mouse position, which the dialog above must hide from it.
TEST_F(CanvasUnderDialogTest, DragAndCloseClickInADialogLeaveTheNodeBehindIt)
{
    m_Dir.WriteFile("flows/one/flow.json", kOneNodeFlow);
    VeskApp& app = StartOnDisplay();
    const Status opened = VeskAppTestAccess::OpenFlow(app, "one");
    EXPECT_TRUE(opened) << opened.Error();
    ShowEditorTabs(app);
    Frames(5);
    VeskAppTestAccess::Post(app, CommandId::OpenAISettings);
    Frames(3);
    ImGuiWindow* dialog = Window("OpenAI Settings##OpenAISettingsDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->Active);

    // In the dialog's right padding, beside its widgets, then across the dialog.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 from(dialog->Pos.x + dialog->Size.x - style.WindowPadding.x * 0.5f,
                      dialog->Pos.y + dialog->Size.y * 0.5f);
    const ImVec2 to(std::max(from.x - 150.0f, dialog->Pos.x + 10.0f), from.y + 40.0f);
    ASSERT_NO_FATAL_FAILURE(PutNodeAt(app, 1, from));
    Drive([&](const XDesktop& desktop) { desktop.Drag(X(from.x), X(from.y), X(to.x), X(to.y)); });
    ExpectFlowUntouched(app, "after a drag inside the dialog");
    ASSERT_TRUE(dialog->Active);

    // The close box at the right of the title bar, as Dear ImGui lays it out.
    const ImRect title = dialog->TitleBarRect();
    const float box = ImGui::GetFontSize();
    const ImVec2 close(title.Max.x - style.FramePadding.x - box * 0.5f,
                       title.Min.y + style.FramePadding.y + box * 0.5f);
    ASSERT_NO_FATAL_FAILURE(PutNodeAt(app, 1, close));
    Drive([&](const XDesktop& desktop) { desktop.Click(X(close.x), X(close.y)); });
    EXPECT_FALSE(dialog->Active) << "the close box did not close the dialog";
    ExpectFlowUntouched(app, "after a click on the dialog's close box");
}
} // namespace
