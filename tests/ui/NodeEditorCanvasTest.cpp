// The canvas context, its frame, the accessors, the style stacks, panning and zoom.
#include "CanvasFixture.h"

#include <cmath>

using namespace NodeEditor;

TEST(NodeEditorContextTest, WithoutACurrentContextEverythingIsNeutral)
{
    // The current context outlives a single test, so it is cleared here rather than taken to be
    // null.
    SetCurrentContext(nullptr);
    EXPECT_FALSE(Begin("x"));
    EXPECT_EQ(GetZoom(), 1.0f);
    EXPECT_EQ(GetPanning().x, 0.0f);
    EXPECT_EQ(GetSelectedNodes(nullptr, 0), 0);
    EXPECT_FALSE(ShowNodeContextMenu(nullptr));
    EXPECT_FALSE(GetDoubleClickedNode(nullptr));
    EXPECT_FALSE(QueryNewLink(nullptr, nullptr));
    EXPECT_FALSE(BeginDelete());
    EXPECT_FALSE(AcceptDeletedItem());
    SetZoom(2.0f);
    // With a context set, an EndNode or End out of step stops the program, as the death test below
    // shows. Without one these calls have to return quietly, so the test for a context must come
    // before the test for misuse.
    EndNode();
    EndPin();
    End();
}

TEST(NodeEditorContextTest, ConfigReplacesDefaultsAndDestroyingTheCurrentContextClearsIt)
{
    NodeEditorConfig config;
    config.SettingsFile = "NodeEditor.json";
    config.MinZoom = 0.5f;
    config.MaxZoom = 2.0f;
    NodeEditorContext* ctx = CreateContext(&config);
    EXPECT_EQ(GetCurrentContext(), nullptr) << "a new context is not made current";
    SetCurrentContext(ctx);
    EXPECT_STREQ(ctx->config.SettingsFile, "NodeEditor.json");
    // The test does not set this field, so the value shows that a default survives beside the
    // three fields that were replaced.
    EXPECT_EQ(ctx->config.Reserved[1], 8.0f);
    SetZoom(0.1f);
    EXPECT_EQ(GetZoom(), 0.5f);
    // The context is still current when it is destroyed. The current pointer has to be reset with
    // it, or the next call would work on freed memory.
    DestroyContext(ctx);
    EXPECT_EQ(GetCurrentContext(), nullptr);
    DestroyContext(nullptr);
}

TEST(NodeEditorContextTest, SetZoomClampsToTheLimits)
{
    struct Case
    {
        float minZoom, maxZoom, value, expected;
    };
    const Case cases[] = {
        {0.1f, 3.0f, 0.05f, 0.1f},
        {0.1f, 3.0f, 5.0f, 3.0f},
        {0.1f, 3.0f, 1.5f, 1.5f},
        // Limits the wrong way round: below the minimum gives the minimum, anything else the maximum.
        {2.0f, 1.0f, 1.5f, 2.0f},
        {2.0f, 1.0f, 2.5f, 1.0f},
    };
    for (const Case& c : cases)
    {
        NodeEditorConfig config;
        config.MinZoom = c.minZoom;
        config.MaxZoom = c.maxZoom;
        // A context of its own for each case keeps the limits and the zoom of one case out of the
        // next.
        NodeEditorContext* ctx = CreateContext(&config);
        SetCurrentContext(ctx);
        SetZoom(c.value);
        // Exact comparison works because the result is one of the three inputs handed through, not
        // a computed value.
        EXPECT_EQ(GetZoom(), c.expected) << c.value;
        DestroyContext(ctx);
    }
}

TEST(NodeEditorContextTest, StyleStacksRestoreNewestFirst)
{
    NodeEditorContext* ctx = CreateContext();
    SetCurrentContext(ctx);
    const ImVec4 original = ctx->colors[StyleColor_NodeBg];
    PushStyleColor(StyleColor_NodeBg, ImVec4(1, 0, 0, 1));
    PushStyleColor(StyleColor_NodeBg, ImVec4(0, 1, 0, 1));
    PushStyleColor(7, ImVec4(0, 0, 1, 1)); // unknown index: keeps the pairing, changes nothing
    EXPECT_EQ(ctx->colors[StyleColor_NodeBg].y, 1.0f);
    // This takes off the entry of the unknown index, so green stays. Had that push saved nothing,
    // this pop would already have brought back red.
    PopStyleColor(1);
    EXPECT_EQ(ctx->colors[StyleColor_NodeBg].y, 1.0f);
    // The first push saved the original and the second saved red. Undoing the newest first
    // restores red and then the original; the other way round would end on red.
    PopStyleColor(2);
    EXPECT_EQ(ctx->colors[StyleColor_NodeBg].x, original.x);
    EXPECT_TRUE(ctx->styleColorStack.empty());

    PushStyleVar(StyleVar_NodeRounding, 3.0f);
    PushStyleVar(StyleVar_NodeBorderWidth, 4.0f);
    // The padding takes four values where the two before it take one, yet all three share one
    // stack, so a single pop of 3 undoes them together.
    PushStyleVar(StyleVar_NodePadding, ImVec4(1, 2, 3, 4));
    PopStyleVar(0);
    EXPECT_EQ(ctx->nodePadding.w, 4.0f);
    // The values checked next are those of a context created without a config: 12, 1.5 and 8.
    PopStyleVar(3);
    EXPECT_EQ(ctx->nodeRounding, 12.0f);
    EXPECT_EQ(ctx->nodeBorderWidth, 1.5f);
    EXPECT_EQ(ctx->nodePadding.x, 8.0f);

    PushPinColor(ImVec4(1, 1, 1, 1));
    PopPinColor(1);
    EXPECT_TRUE(ctx->pinColorStack.empty());
    DestroyContext(ctx);
}

// Adds nothing to the fixture; it gives the frame tests a suite name of their own.
class CanvasFrameTest : public CanvasFixture
{
};

TEST_F(CanvasFrameTest, CanvasFillsTheWindowAndMapsScreenToCanvas)
{
    EXPECT_EQ(Ctx().canvasMin.x, 0.0f);
    EXPECT_EQ(Ctx().canvasMax.x, 800.0f);
    EXPECT_EQ(Ctx().canvasMax.y, 600.0f);
    // The accessors work on the current context, and frames leave none set, so direct calls
    // between frames are wrapped in setting and clearing it.
    SetCurrentContext(m_Editor);
    SetPanning(ImVec2(30.0f, -20.0f));
    SetZoom(2.0f);
    ImVec2 origin = ScreenToCanvas(ImVec2(30.0f, -20.0f));
    EXPECT_EQ(origin.x, 0.0f);
    EXPECT_EQ(origin.y, 0.0f);
    // A screen point loses the panning and is then divided by the zoom: (130 - 30) / 2 = 50 and
    // (80 + 20) / 2 = 50. The canvas starts at the screen's origin, so no further offset enters.
    ImVec2 p = ScreenToCanvas(ImVec2(130.0f, 80.0f));
    EXPECT_EQ(p.x, 50.0f);
    EXPECT_EQ(p.y, 50.0f);

    EXPECT_EQ(GetNodePosition(9).x, 0.0f);
    EXPECT_EQ(Ctx().nodes.count(9), 0u) << "reading a position creates no record";
    // Writing a position, unlike reading one, creates the record and marks it as positioned.
    SetNodePosition(9, ImVec2(5.0f, 6.0f));
    EXPECT_EQ(GetNodePosition(9).y, 6.0f);
    EXPECT_TRUE(Ctx().nodes.at(9).positioned);
    SetCurrentContext(nullptr);
}

TEST_F(CanvasFrameTest, GridSpacingFallsBackTo32AndFollowsThePanning)
{
    // The grid's vertical lines are the first draw commands' vertices; count those inside the canvas.
    auto firstVerticalLines = [&](float spacing, float panX) {
        Ctx().config.GridSpacing = spacing;
        Ctx().panning = ImVec2(panX, 0.0f);
        Frame();
        std::vector<float> xs;
        const ImDrawData* data = ImGui::GetDrawData();
        for (const ImDrawList* list : data->CmdLists)
        {
            // The frame yields one draw list per window, and the canvas draws into a child window,
            // so lists are picked by that child's name.
            if (std::string(list->_OwnerName).find("NodeEditorChild") == std::string::npos)
                continue;
            // Each line is a one-pixel quad of four vertices, drawn first in the canvas's list.
            for (int v = 0; v + 3 < list->VtxBuffer.Size && xs.size() < 3; v += 4)
            {
                const ImDrawVert* q = &list->VtxBuffer[v];
                // Accepts quads one pixel wide that run the full height from 0 to 600, which
                // leaves out horizontal lines and other shapes. The search ends after three,
                // enough to measure a spacing.
                if (q[0].pos.y == 0.0f && q[2].pos.y == 600.0f && q[1].pos.x - q[0].pos.x == 1.0f)
                    xs.push_back(q[0].pos.x);
            }
        }
        return xs;
    };
    // Zero and negative spacings cannot place lines, so both must give the same 32 as the valid
    // value.
    for (float spacing : {0.0f, -5.0f, 32.0f})
    {
        auto xs = firstVerticalLines(spacing, 0.0f);
        ASSERT_EQ(xs.size(), 3u) << spacing;
        EXPECT_EQ(xs[1] - xs[0], 32.0f) << spacing;
    }
    // With a panning of -10 the line at canvas 0 moves to -10 and the next one to 32 - 10 = 22.
    auto xs = firstVerticalLines(32.0f, -10.0f);
    ASSERT_GE(xs.size(), 2u);
    EXPECT_EQ(xs[0], -10.0f);
    EXPECT_EQ(xs[1], 22.0f);
}

TEST_F(CanvasFrameTest, WheelZoomsAboutTheCanvasCentreWithinTheLimits)
{
    MouseTo(ImVec2(100.0f, 100.0f)); // away from the centre: the zoom ignores where the pointer is
    Ctx().panning = ImVec2(40.0f, 10.0f);
    SetCurrentContext(m_Editor);
    // The canvas point under the centre is (400 - 40, 300 - 10) = (360, 290). To hold it there at
    // zoom 1.1 the panning has to become 400 - 396 = 4 and 300 - 319 = -19.
    const ImVec2 centreBefore = ScreenToCanvas(ImVec2(400.0f, 300.0f));
    SetCurrentContext(nullptr);
    Wheel(1.0f);
    EXPECT_NEAR(Ctx().zoom, 1.1f, 1e-6);
    SetCurrentContext(m_Editor);
    const ImVec2 centreAfter = ScreenToCanvas(ImVec2(400.0f, 300.0f));
    SetCurrentContext(nullptr);
    EXPECT_NEAR(centreAfter.x, centreBefore.x, 1e-3);
    EXPECT_NEAR(centreAfter.y, centreBefore.y, 1e-3);

    Ctx().zoom = 3.0f;
    // If the panning were corrected for the requested zoom instead of the clamped one, the view
    // would slide with each wheel turn at the limit.
    const ImVec2 panAtMax = Ctx().panning;
    Wheel(2.0f);
    EXPECT_EQ(Ctx().zoom, 3.0f);
    EXPECT_EQ(Ctx().panning.x, panAtMax.x) << "at the limit the panning stays";
    Wheel(-40.0f);
    EXPECT_NEAR(Ctx().zoom, 0.1f, 1e-6);

    MouseTo(ImVec2(900.0f, 300.0f)); // outside the window: the canvas is not hovered
    Wheel(5.0f);
    EXPECT_NEAR(Ctx().zoom, 0.1f, 1e-6);
}

TEST_F(CanvasFrameTest, MiddleButtonPansOnlyWhenTheMouseMovesInsideTheCanvas)
{
    MouseTo(ImVec2(300.0f, 300.0f));
    m_Middle.downNow = true;
    Frame();
    Frame();
    EXPECT_EQ(Ctx().panning.x, 0.0f) << "holding the button without moving does not pan";
    MouseTo(ImVec2(310.0f, 305.0f));
    EXPECT_EQ(Ctx().panning.x, 10.0f);
    EXPECT_EQ(Ctx().panning.y, 5.0f);
    // The move from 310 to 790 adds 480 to the 10 already panned, giving 490. The next one ends at
    // 850, outside the 800 pixel canvas, and adds nothing.
    MouseTo(ImVec2(790.0f, 305.0f));
    MouseTo(ImVec2(850.0f, 305.0f));
    EXPECT_EQ(Ctx().panning.x, 490.0f) << "the pan stops once the mouse leaves the canvas";
    // The button comes up while the mouse is still outside, so the 20 pixels moved back inside
    // must not pan.
    m_Middle.downNow = false;
    MouseTo(ImVec2(300.0f, 300.0f));
    MouseTo(ImVec2(320.0f, 300.0f));
    EXPECT_EQ(Ctx().panning.x, 490.0f);
}

TEST_F(CanvasFrameTest, RightDragPansOnEmptyCanvasButNotOverANode)
{
    // The scene sets the position in each frame, so the node stays at (400, 400) under the first
    // drag, while the second runs over empty canvas.
    m_Scene = [] {
        SetNodePosition(1, ImVec2(400.0f, 400.0f));
        Node(1);
    };
    Frame();
    Drag(ImVec2(420.0f, 405.0f), ImVec2(480.0f, 405.0f), ImGuiMouseButton_Right);
    EXPECT_EQ(Ctx().panning.x, 0.0f) << "a right drag over a node does not pan";
    // Every frame past the drag threshold moves the canvas by the mouse delta (4 steps of 15).
    Drag(ImVec2(100.0f, 100.0f), ImVec2(160.0f, 100.0f), ImGuiMouseButton_Right);
    EXPECT_EQ(Ctx().panning.x, 60.0f);
}

TEST_F(CanvasFrameTest, ArrowKeysPanWhileTheCanvasIsHoveredAndRightAndDownWin)
{
    MouseTo(ImVec2(300.0f, 300.0f));
    // Opposite arrows are held together to show that they do not cancel out: right and down give
    // +5 each in one frame.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_LeftArrow, true);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_RightArrow, true);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_UpArrow, true);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_DownArrow, true);
    Frame();
    EXPECT_EQ(Ctx().panning.x, 5.0f);
    EXPECT_EQ(Ctx().panning.y, 5.0f);
    MouseTo(ImVec2(900.0f, 300.0f));
    // Read after the frame in which the pointer left. The arrows are still down, so a further pan
    // could come only from ignoring the hover.
    const float before = Ctx().panning.x;
    Frame();
    EXPECT_EQ(Ctx().panning.x, before) << "not hovered, not active: no arrow pan";
}

TEST_F(CanvasFrameTest, SpaceArmsOnlyWhilePressedWithTheLeftButtonUp)
{
    MouseTo(ImVec2(300.0f, 300.0f));
    Press();
    // The order of the two presses decides. Here the button is down first, so 40 pixels of
    // movement must leave the panning alone; below, Space goes down first and the same movement
    // pans.
    Key(ImGuiKey_Space, true); // pressed while the left button is down: not armed
    for (int i = 1; i <= 4; ++i)
        MouseTo(ImVec2(300.0f + 10.0f * i, 300.0f));
    EXPECT_EQ(Ctx().panning.x, 0.0f);
    Release();
    Key(ImGuiKey_Space, false);

    Key(ImGuiKey_Space, true);
    Press();
    for (int i = 1; i <= 4; ++i)
        MouseTo(ImVec2(340.0f + 10.0f * i, 300.0f));
    // Just the direction is checked, not the distance.
    EXPECT_GT(Ctx().panning.x, 0.0f);
    Release();
}

// A misused canvas call (a Begin/End pair out of step, a call outside the frame or node it belongs
// in, a pop without its push) stops the program where it happens and names the misuse; left to run
// on, it closed the caller's windows, drew into a node that had ended or restored stale styles.
class CanvasMisuseDeathTest : public CanvasFixture
{
};

TEST_F(CanvasMisuseDeathTest, MismatchedBeginsAndEndsStopTheProgramNamingTheMisuse)
{
    // In this style the test binary is started again for each death check, so the child process
    // does not inherit the state of a running one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        std::function<void()> misuse;
        const char* named;
    };
    // The text is matched as a pattern against what the dying program prints to its error output.
    // Cases that need several calls join them with the comma operator, which runs them from left
    // to right.
    const Case cases[] = {
        {[] { End(); }, "NodeEditor::End without a Begin that returned true"},
        {[] { BeginNode(1); }, "NodeEditor::BeginNode outside Begin and End"},
        {[] { Begin("x"), EndNode(); }, "NodeEditor::EndNode without BeginNode"},
        {[] { Begin("x"), BeginNode(1), BeginNode(2); }, "NodeEditor::BeginNode inside another node"},
        {[] { Begin("x"), BeginNode(1), End(); }, "NodeEditor::End inside a node"},
        {[] { Begin("x"), BeginNode(1), EndPin(); }, "NodeEditor::EndPin without BeginPin"},
        {[] { Begin("x"), BeginNode(1), BeginPin(1, PinKind_Input), BeginPin(2, PinKind_Input); },
         "NodeEditor::BeginPin inside another pin"},
        {[] { Begin("x"), BeginNode(1), BeginPin(1, PinKind_Input), EndNode(); }, "NodeEditor::EndNode inside a pin"},
        {[] { Begin("x"), Begin("y"); }, "NodeEditor::Begin inside another Begin: End is missing"},
        {[] { Begin("x"), BeginPin(1, PinKind_Input); }, "NodeEditor::BeginPin outside a node"},
        {[] { Link(1, 1, 2, ImVec4(1, 1, 1, 1), 1.0f); }, "NodeEditor::Link outside Begin and End"},
        {[] { DrawNewLinkPreview(ImVec4(1, 1, 1, 1), 1.0f); }, "NodeEditor::DrawNewLinkPreview outside Begin and End"},
        // More pops than pushes would restore values no push saved.
        {[] { PushStyleColor(StyleColor_NodeBg, ImVec4()), PopStyleColor(2); },
         "NodeEditor::PopStyleColor without a matching PushStyleColor"},
        {[] { PopStyleVar(1); }, "NodeEditor::PopStyleVar without a matching PushStyleVar"},
        {[] { PushPinColor(ImVec4()), PopPinColor(2); }, "NodeEditor::PopPinColor without a matching PushPinColor"},
    };
    for (const Case& c : cases)
    {
        // The statement runs in a child process. The frame, window and node it leaves open
        // therefore do not reach the parent, and the next case starts clean.
        EXPECT_DEATH(
            {
                ImGui::NewFrame();
                BeginHostWindow();
                SetCurrentContext(m_Editor);
                c.misuse();
            },
            c.named);
    }
}
