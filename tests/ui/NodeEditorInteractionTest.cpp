// Nodes, pins, links and selection driven by injected mouse and keyboard input.
#include "CanvasFixture.h"

#include <cmath>
#include <vector>

using namespace NodeEditor;

namespace
{
// Used where a test cares that a node is selected but not at which place in the list.
bool Contains(const std::vector<uint64_t>& ids, uint64_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}
} // namespace

// Node 1 at (100, 100) with input 11 and output 12; node 2 at (400, 100) with input 21 and output
// 22; node 3 at (100, 400) with input 31. Each node is 100 x 60: a 100 x 20 body, then one pin row
// of 40 x 16 per pin. Input circles sit 8 pixels left of their row, output circles 8 pixels right.
class CanvasInteractionTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first, since the lines below use the context it holds.
        CanvasFixture::SetUp();
        SetCurrentContext(m_Editor);
        SetNodePosition(1, ImVec2(100.0f, 100.0f));
        SetNodePosition(2, ImVec2(400.0f, 100.0f));
        SetNodePosition(3, ImVec2(100.0f, 400.0f));
        SetCurrentContext(nullptr);
        // The scene reads m_Links while it draws, so a test can change the links and see them in
        // the next frame without replacing the scene.
        m_Scene = [this] {
            Node(1, {{11, PinKind_Input}, {12, PinKind_Output}});
            Node(2, {{21, PinKind_Input}, {22, PinKind_Output}});
            Node(3, {{31, PinKind_Input}});
            // Links name their ends by pin id, so they are drawn after the nodes have placed those
            // pins in this frame.
            for (const LinkSpec& link : m_Links)
                Link(link.id, link.start, link.end, ImVec4(1, 1, 1, 1), 2.0f);
        };
        // One frame is drawn before the test body starts, because the helpers that look up node
        // and pin positions need the records it leaves behind.
        Frame();
    }

    // Returns a copy, so a result held by a test does not change with later frames.
    std::vector<uint64_t> SelectedNodes() { return Ctx().selectedNodes; }

    // Creation queries as the flow view asks them; every reported pair is kept.
    void AnswerCreation(bool accept)
    {
        m_Queries = [this, accept] {
            // False means that no link is being dragged. The lambda then leaves without EndCreate,
            // which is called only after a preview that returned true.
            if (!DrawNewLinkPreview(ImVec4(1, 1, 1, 1), 2.0f))
                return;
            PinId input = 0, output = 0;
            if (QueryNewLink(&input, &output))
            {
                // A candidate that is not accepted can be reported again in later frames, so tests
                // that refuse look at the last entry rather than at the count.
                m_Reported.emplace_back(input, output);
                if (accept)
                {
                    EXPECT_TRUE(AcceptNewItem());
                }
            }
            EndCreate();
        };
    }

    // A point `distance` pixels off the middle of the straight line between two pin centres.
    ImVec2 BesideLink(PinId start, PinId end, float distance)
    {
        // Turning the direction (dx, dy) by a quarter gives (-dy, dx), and dividing by len makes
        // it one pixel long. For a level link drawn to the right, a distance of 5 lies 5 pixels
        // below it and 0 lies on it. The pins must not coincide, since len divides.
        ImVec2 a = PinCentre(start), b = PinCentre(end);
        float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
        return ImVec2((a.x + b.x) / 2 - dy / len * distance, (a.y + b.y) / 2 + dx / len * distance);
    }

    // The ends are kept in the order in which they are handed to Link, and a deleted link reports
    // them in that order too.
    struct LinkSpec
    {
        LinkId id;
        PinId start, end;
    };
    std::vector<LinkSpec> m_Links;
    // Pairs hold the input pin first and the output pin second, whichever end the drag began at.
    std::vector<std::pair<PinId, PinId>> m_Reported;
};

TEST_F(CanvasInteractionTest, NodesStandAtTheirZoomedPositionAndKeepTheirContentSize)
{
    EXPECT_EQ(NodeMin(1).x, 100.0f);
    EXPECT_EQ(Ctx().nodes.at(1).rectMax.y, 160.0f);
    EXPECT_EQ(PinCentre(11).x, 92.0f) << "an input circle sits 8 pixels left of its widget";
    EXPECT_EQ(PinCentre(12).x, 148.0f) << "an output circle sits 8 pixels right of its widget";
    // The height of 60 is the 20 of the body, two rows of 16 and two gaps of 4. The second row
    // thus runs from 144 to 160, with its middle at 152; the first has its middle at 132.
    EXPECT_EQ(PinCentre(12).y, 152.0f);

    Ctx().zoom = 2.0f;
    Ctx().panning = ImVec2(10.0f, 20.0f);
    SetCurrentContext(m_Editor);
    SetNodePosition(1, ImVec2(100.0f, 50.0f));
    SetCurrentContext(nullptr);
    Frame();
    // The screen position is the canvas position times the zoom plus the panning: 100 * 2 + 10 =
    // 210, and 50 * 2 + 20 = 120 for y.
    EXPECT_EQ(NodeMin(1).x, 210.0f);
    EXPECT_EQ(NodeMin(1).y, 120.0f);
    EXPECT_EQ(Ctx().nodes.at(1).size.x, 100.0f) << "the zoom moves nodes, it does not scale them";

    // A node begun without a position stands at the canvas origin plus the panning.
    m_Scene = [] { Node(9); };
    Frame();
    EXPECT_EQ(NodeMin(9).x, 10.0f);
    EXPECT_EQ(NodeMin(9).y, 20.0f);
}

TEST_F(CanvasInteractionTest, DraggingANodeMovesItByTheMouseOverTheZoom)
{
    Ctx().zoom = 2.0f;
    // Without this frame the recorded rectangle would still be that of zoom 1, and the drag would
    // start from the wrong place.
    Frame();
    const ImVec2 start = NodeCentre(1);
    Drag(start, ImVec2(start.x + 40.0f, start.y + 20.0f));
    EXPECT_EQ(SelectedNodes(), std::vector<uint64_t>{1});
    // At zoom 2 the 40 by 20 pixels of mouse movement are 20 by 10 on the canvas, so the node goes
    // from (100, 100) to (120, 110).
    EXPECT_NEAR(Ctx().nodes.at(1).position.x, 120.0f, 1e-3);
    EXPECT_NEAR(Ctx().nodes.at(1).position.y, 110.0f, 1e-3);
    EXPECT_FALSE(Ctx().nodes.at(1).dragging);
}

TEST_F(CanvasInteractionTest, ClickSelectsOneNodeAndCtrlClickDragsTheWholeSelection)
{
    SetCurrentContext(m_Editor);
    SelectNode(3, false);
    SetCurrentContext(nullptr);
    // Link 5 is not drawn; indexing creates its record. Flag and list are both set by hand because
    // a selection consists of the two together.
    Ctx().links[5].selected = true;
    Ctx().selectedLinks = {5};
    Click(NodeCentre(1));
    EXPECT_EQ(SelectedNodes(), std::vector<uint64_t>{1}) << "a click without Ctrl deselects the others";
    EXPECT_TRUE(Ctx().selectedLinks.empty());
    EXPECT_FALSE(Ctx().nodes.at(3).selected);

    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
    // A queued key event takes effect with the next frame, so Ctrl has to be down for one frame
    // before the drag begins.
    Frame();
    const ImVec2 start = NodeCentre(2);
    Drag(start, ImVec2(start.x + 30.0f, start.y));
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
    Frame();
    EXPECT_EQ(SelectedNodes(), (std::vector<uint64_t>{1, 2}));
    // The first step (7.5 pixels) passes the drag threshold, so the whole 30 pixels apply.
    EXPECT_NEAR(Ctx().nodes.at(1).position.x, 130.0f, 1e-3);
    // The Ctrl press added node 2 to node 1, and both moved by the same 30 pixels. Node 3 was
    // deselected by the earlier click and stays.
    EXPECT_NEAR(Ctx().nodes.at(2).position.x, 430.0f, 1e-3);
    EXPECT_NEAR(Ctx().nodes.at(3).position.x, 100.0f, 1e-3);
}

TEST_F(CanvasInteractionTest, ADraggedNodeKeepsItsSizeUntilTheDragEnds)
{
    float width = 100.0f;
    // The width is captured by reference, so assigning to it between two frames changes the
    // content of a node that is being dragged.
    m_Scene = [&] { Node(1, {}, ImVec2(width, 20.0f)); };
    Frame();
    const ImVec2 start = NodeCentre(1);
    MouseTo(start);
    Press();
    MouseTo(ImVec2(start.x + 20.0f, start.y));
    width = 180.0f;
    MouseTo(ImVec2(start.x + 30.0f, start.y));
    // The content is already 180 wide in this frame, but the record holds the old size while the
    // button is down. The new one is taken over after the release.
    EXPECT_EQ(Ctx().nodes.at(1).size.x, 100.0f);
    Release();
    Frame();
    EXPECT_EQ(Ctx().nodes.at(1).size.x, 180.0f);
}

TEST_F(CanvasInteractionTest, PressingAPinStartsALinkDragNotANodeDrag)
{
    // Output 12's circle lies inside node 1's body.
    MouseTo(PinCentre(12));
    Press();
    // The press at (148, 152) hits the pin and also node 1, which spans (100, 100) to (200, 160).
    // The pin takes it, so the node is neither selected nor dragged.
    EXPECT_TRUE(Ctx().linkDragActive);
    EXPECT_EQ(Ctx().linkDragStartPin, 12u);
    EXPECT_FALSE(Ctx().nodes.at(1).dragging);
    EXPECT_FALSE(Ctx().nodes.at(1).selected);
    EXPECT_FALSE(Ctx().rectSelecting);
    // A node held by the mouse would follow this move; the position checked next shows that just
    // the link is being dragged.
    MouseTo(ImVec2(300.0f, 300.0f));
    EXPECT_EQ(Ctx().nodes.at(1).position.x, 100.0f);
    Release();
    EXPECT_FALSE(Ctx().linkDragActive) << "the drag ends with the button";
}

TEST_F(CanvasInteractionTest, LinkDragReportsInputThenOutputFromEitherEnd)
{
    AnswerCreation(false);
    struct Case
    {
        PinId from, to;
    };
    for (Case c : {Case{12, 21}, Case{21, 12}})
    {
        m_Reported.clear();
        MouseTo(PinCentre(c.from));
        Press();
        MouseTo(PinCentre(c.to));
        Frame(); // the candidate found while drawing is queried in the next frame
        Release();
        ASSERT_FALSE(m_Reported.empty()) << c.from;
        // The same pair is expected for both directions: a drag from output 12 to input 21 and its
        // reverse both give 21 first.
        EXPECT_EQ(m_Reported.back(), (std::pair<PinId, PinId>(21, 12))) << c.from;
    }
}

TEST_F(CanvasInteractionTest, LinkDragRefusesPinsOfOneNodeOrOneDirectionAndGoesOn)
{
    // Accepting is switched on, so a refused candidate that slipped through would be reported and
    // would also end the drag.
    AnswerCreation(true);
    MouseTo(PinCentre(12));
    Press();
    MouseTo(PinCentre(11)); // same node
    Frame();
    MouseTo(PinCentre(22)); // another output
    Frame();
    EXPECT_TRUE(m_Reported.empty());
    EXPECT_TRUE(Ctx().linkDragActive) << "a refused candidate does not end the drag";

    MouseTo(PinCentre(21));
    // The pin was found while the previous frame was drawn, and the query that reports it runs at
    // the start of this one. The pointer has already left, yet the pair arrives exactly once.
    MouseTo(ImVec2(300.0f, 300.0f)); // leaving the target keeps it as the candidate
    ASSERT_EQ(m_Reported.size(), 1u);
    EXPECT_EQ(m_Reported[0], (std::pair<PinId, PinId>(21, 12)));
    EXPECT_FALSE(Ctx().linkDragActive) << "accepting ends the drag";
    // An accepted candidate must not be handed out again, although the button is still down.
    Frame();
    EXPECT_EQ(m_Reported.size(), 1u);
    Release();
}

TEST_F(CanvasInteractionTest, ALinkIsHitWithinEightPixelsOfTheStraightLineAndStaysSelected)
{
    // A level link from (148, 152) to (392, 152).
    SetCurrentContext(m_Editor);
    // An input's centre lies 32 pixels below the top of its node, so y = 120 puts pin 21 at 152,
    // level with output 12. Distances from the link are then plain differences in y.
    SetNodePosition(2, ImVec2(400.0f, 120.0f));
    SetCurrentContext(nullptr);
    m_Links = {{7, 12, 21}};
    Frame();
    Frame();
    ASSERT_EQ(PinCentre(21).y, PinCentre(12).y);
    // This point is exactly 8 pixels below the line and misses; the next click is 7 pixels above
    // it and hits. The limit itself is thus outside the range.
    Click(ImVec2(270.0f, 160.0f));
    EXPECT_TRUE(Ctx().selectedLinks.empty());
    Click(ImVec2(270.0f, 145.0f));
    EXPECT_EQ(Ctx().selectedLinks, std::vector<uint64_t>{7});
    EXPECT_TRUE(Ctx().links.at(7).selected);
    EXPECT_FALSE(Ctx().rectSelecting) << "a press on a link is no press on empty canvas";
    Frame();
    EXPECT_EQ(Ctx().selectedLinks, std::vector<uint64_t>{7}) << "the release does not deselect it";
}

TEST_F(CanvasInteractionTest, ALinkWithoutPinRecordsIsNeitherDrawnNorHit)
{
    m_Links = {{8, 12, 999}};
    Frame();
    // The call leaves a record for the link, but its frame number stays 0 because pin 999 has no
    // record to draw to.
    EXPECT_EQ(Ctx().links.at(8).lastFrame, 0u);
    Click(ImVec2(148.0f, 152.0f));
    EXPECT_TRUE(Ctx().selectedLinks.empty());
}

TEST_F(CanvasInteractionTest, DeleteQueuesTheSelectionAndQueriesHandOutTheNewestFirst)
{
    m_Links = {{7, 12, 21}, {8, 22, 31}};
    Frame();
    // The four clicks build the selection in a known order, links 7 and 8 and then nodes 1 and 3,
    // which the newest-first queries below must reverse.
    Click(BesideLink(12, 21, 0.0f));
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
    Frame();
    Click(BesideLink(22, 31, 0.0f));
    Click(NodeCentre(1));
    Click(NodeCentre(3));
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
    Frame();
    ASSERT_EQ(Ctx().selectedLinks, (std::vector<uint64_t>{7, 8}));
    ASSERT_EQ(SelectedNodes(), (std::vector<uint64_t>{1, 3}));
    m_Links.clear(); // the view stops drawing what it deletes
    SetCurrentContext(m_Editor);
    DeleteSelection();
    SetCurrentContext(nullptr);
    Frame();
    EXPECT_TRUE(Ctx().selectedLinks.empty());
    EXPECT_TRUE(SelectedNodes().empty());

    SetCurrentContext(m_Editor);
    // The queries work as a dialogue: each one hands out the newest waiting entry, and accepting
    // it makes way for the next. Links and nodes wait in separate lists.
    ASSERT_TRUE(BeginDelete());
    LinkId link = 0;
    PinId start = 0, end = 0;
    ASSERT_TRUE(QueryDeletedLink(&link, &start, &end));
    EXPECT_EQ(link, 8u);
    // The ends still come back although the link is no longer drawn, so its record has to last
    // until the deletion is accepted.
    EXPECT_EQ(start, 22u);
    EXPECT_EQ(end, 31u);
    EXPECT_TRUE(AcceptDeletedItem());
    EXPECT_EQ(Ctx().links.count(8), 0u);
    ASSERT_TRUE(QueryDeletedLink(&link, nullptr, nullptr));
    EXPECT_EQ(link, 7u);
    EXPECT_TRUE(AcceptDeletedItem());
    // The links are used up while two nodes still wait, so false here does not mean that the whole
    // deletion is done.
    EXPECT_FALSE(QueryDeletedLink(&link, nullptr, nullptr));
    NodeId node = 0;
    ASSERT_TRUE(QueryDeletedNode(&node));
    EXPECT_EQ(node, 3u);
    EXPECT_TRUE(AcceptDeletedItem());
    EXPECT_EQ(Ctx().nodes.count(3), 1u) << "a node deletion removes no record";
    ASSERT_TRUE(QueryDeletedNode(&node));
    // Node 1 is handed out but not accepted. Ending the deletion drops it, which is why
    // BeginDelete finds nothing afterwards.
    EXPECT_EQ(node, 1u);
    EndDelete();
    EXPECT_FALSE(AcceptDeletedItem());
    EXPECT_FALSE(BeginDelete());
    SetCurrentContext(nullptr);
}

TEST_F(CanvasInteractionTest, KeysTypedIntoAnActiveTextFieldLeaveTheCanvasAlone)
{
    // Static because the scene lambda captures nothing, and because the field edits this same
    // buffer from frame to frame.
    static char text[32] = "abc";
    m_Scene = [] {
        NodeEditor::BeginNode(1);
        ImGui::SetNextItemWidth(100.0f);
        ImGui::InputText("##value", text, sizeof(text));
        NodeEditor::EndNode();
    };
    Frame();
    Click(NodeCentre(1));
    // Guards the checks that follow: if the field were not active, the keys would not test what
    // the test is about.
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    ASSERT_EQ(SelectedNodes(), std::vector<uint64_t>{1});
    Key(ImGuiKey_Delete, true);
    Key(ImGuiKey_Delete, false);
    EXPECT_TRUE(Ctx().pendingDeletedNodes.empty());
    EXPECT_EQ(SelectedNodes(), std::vector<uint64_t>{1});
    // The arrows move the caret, not the canvas, even with the mouse over empty canvas.
    MouseTo(ImVec2(300.0f, 300.0f));
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    // With no field active this key would pan the hovered canvas by 5.
    Key(ImGuiKey_RightArrow, true);
    Key(ImGuiKey_RightArrow, false);
    EXPECT_EQ(Ctx().panning.x, 0.0f);
}

TEST_F(CanvasInteractionTest, ContextMenuIsRequestedOncePerRightReleaseOverANode)
{
    int requests = 0;
    NodeId requested = 0;
    m_Scene = [&] {
        Node(1, {{11, PinKind_Input}, {12, PinKind_Output}});
        // Asked inside the scene in each frame, so a request that stayed set would be counted more
        // than once; the two frames at the end would show it.
        if (ShowNodeContextMenu(&requested))
            ++requests;
    };
    MouseTo(NodeCentre(1));
    Press(ImGuiMouseButton_Right);
    EXPECT_EQ(requests, 0) << "a press alone asks for nothing";
    Release(ImGuiMouseButton_Right);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(requested, 1u);
    Frame();
    Frame();
    EXPECT_EQ(requests, 1);
}

TEST_F(CanvasInteractionTest, ADoubleClickOnANodeIsReportedOnce)
{
    int reports = 0;
    // The query runs in each frame and the counter outlives them, so a report that was not used up
    // by being read would raise it above 1.
    m_Queries = [&] {
        NodeId id = 0;
        if (GetDoubleClickedNode(&id))
        {
            ++reports;
            EXPECT_EQ(id, 2u);
        }
    };
    Click(NodeCentre(2));
    // No time is spent between the two clicks beyond their frames, which lets the second one count
    // as a double click.
    Click(NodeCentre(2));
    Frame();
    Frame();
    EXPECT_EQ(reports, 1);
}

TEST_F(CanvasInteractionTest, RectangleSelectsTheNodesItOverlaps)
{
    Drag(ImVec2(50.0f, 50.0f), ImVec2(450.0f, 200.0f));
    // The rectangle covers node 1 entirely but only the first 50 pixels of node 2, so partial
    // overlap is enough. Node 3 starts at y = 400, below it.
    EXPECT_EQ(SelectedNodes().size(), 2u);
    EXPECT_TRUE(Contains(SelectedNodes(), 1) && Contains(SelectedNodes(), 2));
    EXPECT_FALSE(Ctx().rectSelecting);

    // With Ctrl the earlier selection stays.
    SetCurrentContext(m_Editor);
    SelectNode(3, false);
    SetCurrentContext(nullptr);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
    Frame();
    Drag(ImVec2(50.0f, 50.0f), ImVec2(450.0f, 200.0f));
    EXPECT_EQ(SelectedNodes().size(), 3u);
    // The earlier selection keeps its place at the front and the nodes of the rectangle are
    // appended.
    EXPECT_EQ(SelectedNodes()[0], 3u);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
    Frame();

    // Touching an edge is no overlap: the rectangle ends exactly where node 1 begins.
    Drag(ImVec2(20.0f, 50.0f), ImVec2(100.0f, 300.0f));
    // The rectangle's right edge and node 1's left edge are both at x = 100. Ctrl is up again, so
    // the three nodes selected before are dropped as well.
    EXPECT_TRUE(SelectedNodes().empty());
}

TEST_F(CanvasInteractionTest, AClickOnEmptyCanvasClearsTheSelectionWithOrWithoutCtrl)
{
    for (bool ctrl : {false, true})
    {
        SetCurrentContext(m_Editor);
        SelectNode(1, false);
        SetCurrentContext(nullptr);
        ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, ctrl);
        Frame();
        // A press and release without movement clears even with Ctrl down, unlike a Ctrl
        // rectangle, which keeps the earlier selection.
        Click(ImVec2(300.0f, 300.0f));
        EXPECT_TRUE(SelectedNodes().empty()) << ctrl;
        ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
        Frame();
    }
}

TEST_F(CanvasInteractionTest, ANodeNoLongerDrawnDoesNotBlockTheRectangle)
{
    // Taken while node 2 is still drawn; its record remains afterwards, and that is what could
    // wrongly catch the press.
    const ImVec2 wasNode = NodeCentre(2);
    m_Scene = [] {
        Node(1);
        Node(3);
    };
    Frame();
    // The drag runs from (450, 130) to (150, 110). It starts where node 2 used to be and reaches
    // into node 1, whose body without pins spans y from 100 to 120.
    Drag(wasNode, ImVec2(wasNode.x - 300.0f, wasNode.y - 20.0f));
    EXPECT_EQ(SelectedNodes(), std::vector<uint64_t>{1});
}

TEST_F(CanvasInteractionTest, SelectionCallsKeepListsAndFlagsInStep)
{
    SetCurrentContext(m_Editor);
    Ctx().links[7].selected = true;
    Ctx().selectedLinks = {7};
    SelectNode(1, false);
    SelectNode(2, true);
    SelectNode(3, true);
    // Adding a node that is already selected must not list it twice, so the count below stays 3.
    SelectNode(2, true);
    NodeId ids[4] = {};
    // The return value is the full count, while the second argument limits how many ids are
    // written. The second slot staying 0 shows that the limit is kept.
    EXPECT_EQ(GetSelectedNodes(ids, 1), 3);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], 0u);
    EXPECT_EQ(GetSelectedNodes(ids, 0), 3);
    // Without adding, the list shrinks to this node, and the flags of the nodes dropped from it
    // have to be cleared too.
    SelectNode(2, false);
    EXPECT_EQ(SelectedNodes(), std::vector<uint64_t>{2});
    EXPECT_FALSE(Ctx().nodes.at(1).selected);
    EXPECT_EQ(Ctx().selectedLinks, std::vector<uint64_t>{7}) << "selecting a node leaves links selected";
    SelectAll();
    EXPECT_EQ(SelectedNodes().size(), 3u);
    EXPECT_EQ(Ctx().selectedLinks, std::vector<uint64_t>{7});
    // Clearing covers links as well, unlike SelectNode and SelectAll, which left link 7 alone.
    ClearSelection();
    EXPECT_TRUE(SelectedNodes().empty());
    EXPECT_FALSE(Ctx().links.at(7).selected);
    SetCurrentContext(nullptr);

    NodeEditorContext* empty = CreateContext();
    SetCurrentContext(empty);
    // With no nodes recorded there is nothing to select, and a null buffer is accepted together
    // with a size of 0.
    SelectAll();
    EXPECT_EQ(GetSelectedNodes(nullptr, 0), 0);
    DestroyContext(empty);
}

TEST_F(CanvasInteractionTest, ANodeOutsideTheViewIsSkippedButItsPinsFollowThePanning)
{
    m_Links = {{7, 12, 21}};
    Frame();
    const ImVec2 centre = PinCentre(12);
    // Node 1 moves to 100 - 2000 = -1900 and ends at -1800, left of the canvas, so its content is
    // skipped.
    Ctx().panning = ImVec2(-2000.0f, 30.0f);
    Frame();
    EXPECT_TRUE(Ctx().nodes.at(1).culled);
    // The pins of a skipped node are not laid out again, yet their centres must shift by the
    // change in panning, because links to nodes in view still end there.
    EXPECT_EQ(PinCentre(12).x, centre.x - 2000.0f);
    EXPECT_EQ(PinCentre(12).y, centre.y + 30.0f);
    EXPECT_EQ(NodeMin(1).x, -1900.0f);
    Ctx().panning = ImVec2(0.0f, 0.0f);
    Frame();
    EXPECT_FALSE(Ctx().nodes.at(1).culled);
    EXPECT_EQ(PinCentre(12).x, centre.x);
    // The skipped frame must not have replaced the measured size, or the node would come back with
    // the wrong height.
    EXPECT_EQ(Ctx().nodes.at(1).rectMax.y, 160.0f);
}

TEST_F(CanvasInteractionTest, SpaceWithALeftDragOnlyPans)
{
    m_Links = {{7, 12, 21}};
    Frame();
    struct Case
    {
        const char* what;
        // A function rather than a point, because each case leaves the canvas panned by another
        // (60, 40) and nodes, pins and links move with it.
        std::function<ImVec2()> from;
    };
    const Case cases[] = {
        {"empty canvas", [] { return ImVec2(300.0f, 450.0f); }},
        {"a node", [this] { return NodeCentre(2); }},
        {"a pin", [this] { return PinCentre(22); }},
        {"a link", [this] { return BesideLink(12, 21, 0.0f); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetCurrentContext(m_Editor);
        // Node 1 is selected but is not pressed in any case, so both a cleared and a replaced
        // selection would be noticed.
        SelectNode(1, false);
        SetCurrentContext(nullptr);
        Frame();
        const ImVec2 pan = Ctx().panning;
        const ImVec2 node2 = Ctx().nodes.at(2).position;
        const ImVec2 from = c.from();

        Key(ImGuiKey_Space, true);
        MouseTo(from);
        Press();
        // Both states end with the button, so they are gathered after the press and after each
        // step; a look after the release would miss them.
        bool rectangle = Ctx().rectSelecting;
        bool linkDrag = Ctx().linkDragActive;
        for (int i = 1; i <= 4; ++i)
        {
            MouseTo(ImVec2(from.x + 15.0f * i, from.y + 10.0f * i));
            rectangle = rectangle || Ctx().rectSelecting;
            linkDrag = linkDrag || Ctx().linkDragActive;
        }
        Release();
        Key(ImGuiKey_Space, false);

        // Four steps of (15, 10) add up to (60, 40), and the whole distance counts because Space
        // was down before the press.
        EXPECT_EQ(Ctx().panning.x, pan.x + 60.0f);
        EXPECT_EQ(Ctx().panning.y, pan.y + 40.0f);
        EXPECT_FALSE(rectangle) << "no selection rectangle";
        EXPECT_FALSE(linkDrag) << "no link drag";
        EXPECT_EQ(SelectedNodes(), std::vector<uint64_t>{1}) << "the selection stays";
        EXPECT_TRUE(Ctx().selectedLinks.empty());
        EXPECT_EQ(Ctx().nodes.at(2).position.x, node2.x) << "no node is dragged";
        EXPECT_EQ(Ctx().nodes.at(2).position.y, node2.y);
    }
}

// A window over the left half of the canvas, as a dialog or a panel lies over it: nodes 1 and 3
// and pin 12 lie under it, node 2 beside it.
class CanvasUnderAWindowTest : public CanvasInteractionTest
{
protected:
    // Draws the same frame as before with one more window on top. The queries run before the
    // scene, so they answer for what the previous frame found.
    void Frame() override
    {
        ImGui::NewFrame();
        // The host stays behind the window even when a press on the canvas focuses it.
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(800.0f, 600.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::Begin("Host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        // The padding has done its work once the host window has begun; taking it off here keeps
        // it from reaching the windows opened after it.
        ImGui::PopStyleVar();
        SetCurrentContext(m_Editor);
        if (Begin("Test"))
        {
            if (m_Queries)
                m_Queries();
            if (m_Scene)
                m_Scene();
            End();
        }
        SetCurrentContext(nullptr);
        ImGui::End();
        // Covers x from 0 to 300 over the full height. Node 2 starts at x = 400 and stays
        // reachable.
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(300.0f, 600.0f));
        ImGui::Begin("Over", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        ImGui::End();
        ImGui::Render();
    }
};

// The canvas hit-tests the raw mouse position: every press, drag, wheel turn and hover under the
// window belongs to the window. A drag begun on the canvas goes on under it.
TEST_F(CanvasUnderAWindowTest, TheMouseOverAWindowAboveTheCanvasReachesNothingOnIt)
{
    m_Links = {{7, 12, 21}};
    AnswerCreation(true);
    Frame();
    struct Case
    {
        const char* what;
        std::function<void()> act;
    };
    // The cases run one after another on the same canvas with no reset, so each must leave it as
    // it was found. All of them press or scroll at x below 300; the one that drags on to x = 600
    // shows that the place of the press decides.
    const Case cases[] = {
        {"click on a node", [this] { Click(NodeCentre(1)); }},
        {"double click on a node",
         [this] {
             Click(NodeCentre(1));
             Click(NodeCentre(1));
         }},
        {"drag of a node", [this] { Drag(NodeCentre(1), ImVec2(250.0f, 300.0f)); }},
        {"drag from a pin onto a pin", [this] { Drag(PinCentre(31), PinCentre(12)); }},
        {"click beside a link", [this] { Click(BesideLink(12, 21, 0.0f)); }},
        {"rectangle from empty space", [this] { Drag(ImVec2(20.0f, 20.0f), ImVec2(280.0f, 500.0f)); }},
        {"right click on a node", [this] { Click(NodeCentre(3), ImGuiMouseButton_Right); }},
        {"right drag", [this] { Drag(ImVec2(50.0f, 300.0f), ImVec2(250.0f, 350.0f), ImGuiMouseButton_Right); }},
        {"right drag from the window onto the canvas",
         [this] { Drag(ImVec2(250.0f, 300.0f), ImVec2(600.0f, 350.0f), ImGuiMouseButton_Right); }},
        {"middle drag",
         [this] {
             MouseTo(ImVec2(50.0f, 300.0f));
             // The middle button is set through the fixture's own state, so the frame after it is
             // what makes the canvas see the press.
             m_Middle.downNow = true;
             Frame();
             MouseTo(ImVec2(150.0f, 320.0f));
             m_Middle.downNow = false;
             Frame();
         }},
        {"wheel",
         [this] {
             MouseTo(ImVec2(50.0f, 300.0f));
             Wheel(2.0f);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_TRUE(SelectedNodes().empty());
        EXPECT_TRUE(Ctx().selectedLinks.empty());
        EXPECT_EQ(Ctx().nodes.at(1).position.x, 100.0f);
        EXPECT_EQ(Ctx().nodes.at(3).position.y, 400.0f);
        EXPECT_TRUE(m_Reported.empty()) << "no link made";
        EXPECT_EQ(Ctx().panning.x, 0.0f);
        EXPECT_EQ(Ctx().zoom, 1.0f);
        SetCurrentContext(m_Editor);
        // Asked after each case, since a menu or double click request left waiting would not show
        // in the selection or the positions.
        EXPECT_FALSE(ShowNodeContextMenu(nullptr));
        EXPECT_FALSE(GetDoubleClickedNode(nullptr));
        SetCurrentContext(nullptr);
    }

    // The press at x = 450 is on bare canvas and the release at 150 is under the window. All 300
    // pixels count, taking the node from 400 to 100.
    const ImVec2 start = NodeCentre(2);
    Drag(start, ImVec2(start.x - 300.0f, start.y));
    EXPECT_EQ(SelectedNodes(), std::vector<uint64_t>{2});
    EXPECT_NEAR(Ctx().nodes.at(2).position.x, 100.0f, 1e-3) << "a drag begun on the canvas ends under the window";
}
