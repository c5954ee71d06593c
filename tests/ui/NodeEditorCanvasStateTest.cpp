// What one canvas remembers between frames stays with that canvas: a second canvas (the next flow,
// another view) starts from nothing.
#include "ui/CanvasFixture.h"

#include <string>

namespace
{
class CanvasStateTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        m_Other = NodeEditor::CreateContext();
        m_Scene = [] { Node(1); };
    }
    void TearDown() override
    {
        NodeEditor::DestroyContext(m_Other);
        CanvasFixture::TearDown();
    }

    // Draws the other canvas from now on.
    void SwitchCanvas()
    {
        std::swap(m_Editor, m_Other);
        Frame();
        Frame();
    }

    NodeEditorContext* m_Other = nullptr;
};

TEST_F(CanvasStateTest, AHoverLoggedOnOneCanvasIsLoggedAgainOnAnother)
{
    Logger& logger = Logger::Instance();
    const int32_t level = logger.GetLevel();
    logger.SetLevel(LogLevelDebug);
    Frame();
    MouseTo(NodeCentre(1));
    logger.ClearBuffer();
    MouseTo(ImVec2(NodeCentre(1).x + 1.0f, NodeCentre(1).y)); // another text, past the repeat filter
    SwitchCanvas();
    MouseTo(ImVec2(NodeCentre(1).x + 2.0f, NodeCentre(1).y));
    const std::string log = logger.GetBuffer();
    logger.SetLevel(level);
    EXPECT_NE(log.find("EndNode[ID=1]: Hover state changed - mouseOverNode=true"), std::string::npos) << log;
}

TEST_F(CanvasStateTest, SpaceArmedOnOneCanvasDoesNotPanAnother)
{
    Frame();
    Key(ImGuiKey_Space, true);
    Key(ImGuiKey_Space, false);
    Key(ImGuiKey_Space, true); // armed and held on this canvas
    SwitchCanvas();
    const ImVec2 before = Ctx().panning;
    Drag(ImVec2(500.0f, 400.0f), ImVec2(560.0f, 450.0f));
    Key(ImGuiKey_Space, false);
    EXPECT_EQ(Ctx().panning.x, before.x) << "the left drag selected, it did not pan";
    EXPECT_EQ(Ctx().panning.y, before.y);
}
} // namespace
