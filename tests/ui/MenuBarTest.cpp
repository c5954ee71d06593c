#include "ui/MenuBar.h"

#include "core/Logger.h"
#include "ui/ImGuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class MenuBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        Logger::Instance().SetLevel(LogLevelInfo);
        Logger::Instance().ClearBuffer();
        m_Harness.SetDraw([this] { m_Bar.Render(); });
        m_Harness.Frames(2);
    }
    void TearDown() override { Logger::Instance().SetConsoleOutputForTesting(true); }

    bool AnyRequest() const
    {
        const MenuBar& b = m_Bar;
        return b.m_RequestNewFlow || b.m_RequestOpenFlow || b.m_RequestSaveFlow || b.m_RequestSaveFlowAs ||
               b.m_RequestExportFlow || b.m_RequestImportFlow || b.m_RequestExitFlow || b.m_RequestFlowSettings ||
               b.m_RequestApplicationSettings || b.m_RequestMCPInformation || b.m_RequestMCPSettings ||
               b.m_RequestEnvironmentSettings || b.m_RequestOpenAISettings || b.m_RequestExit ||
               b.m_RequestPluginSettings;
    }

    static bool Logged(const char* text) { return Logger::Instance().GetBuffer().find(text) != std::string::npos; }

    ImGuiHarness m_Harness;
    MenuBar m_Bar;
};

TEST_F(MenuBarTest, ShortcutsSetTheirRequestsOrLogUndoAndRedo)
{
    struct Case
    {
        ImGuiKeyChord chord;
        bool save;
        bool saveAs;
        const char* logged; // nullptr: neither Undo nor Redo
    };
    const Case cases[] = {
        {ImGuiMod_Ctrl | ImGuiKey_S, true, false, nullptr},
        {ImGuiMod_Super | ImGuiKey_S, true, false, nullptr},
        {ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S, false, true, nullptr},
        {ImGuiMod_Ctrl | ImGuiKey_Z, false, false, "Undo requested (not yet implemented)"},
        {ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Z, false, false, "Redo requested (not yet implemented)"},
        {ImGuiMod_Ctrl | ImGuiKey_Y, false, false, "Redo requested (not yet implemented)"},
        {ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Y, false, false, nullptr},
        {ImGuiMod_Ctrl | ImGuiKey_N, false, false, nullptr},
        {ImGuiMod_Ctrl | ImGuiKey_O, false, false, nullptr},
        {ImGuiKey_S, false, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "chord " << c.chord);
        Logger::Instance().ClearBuffer();
        m_Bar.ClearRequests();
        // The application reads the flags after each Render; here they are read after the chord.
        m_Harness.Chord(c.chord);
        EXPECT_EQ(m_Bar.m_RequestSaveFlow, c.save);
        EXPECT_EQ(m_Bar.m_RequestSaveFlowAs, c.saveAs);
        if (!c.save && !c.saveAs)
        {
            EXPECT_FALSE(AnyRequest());
        }
        EXPECT_EQ(Logged("Undo requested"), c.logged && std::string(c.logged).rfind("Undo", 0) == 0);
        EXPECT_EQ(Logged("Redo requested"), c.logged && std::string(c.logged).rfind("Redo", 0) == 0);
    }
}

TEST_F(MenuBarTest, ShortcutsDoNothingWhileATextFieldIsBeingEdited)
{
    char text[32] = "abc";
    m_Harness.SetDraw([&] {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::Begin("Editor");
        ImGui::InputText("##Field", text, sizeof(text));
        ImGui::End();
        m_Bar.Render();
    });
    m_Harness.Frames(2);
    m_Harness.Activate(ImGuiHarness::WindowItemId("Editor", "##Field"), true);
    ASSERT_TRUE(ImGui::IsAnyItemActive());
    m_Harness.Chord(ImGuiMod_Ctrl | ImGuiKey_S);
    EXPECT_FALSE(m_Bar.m_RequestSaveFlow);
}

TEST_F(MenuBarTest, MenuItemsSetExactlyTheirRequestAndClearRequestsResetsThem)
{
    struct Case
    {
        const char* menu;
        const char* item;
        bool MenuBar::*flag;
    };
    const Case cases[] = {
        {"File", "Exit", &MenuBar::m_RequestExit},
        {"Flow", "New Flow", &MenuBar::m_RequestNewFlow},
        {"Flow", "Open Flow", &MenuBar::m_RequestOpenFlow},
        {"Flow", "Save Flow", &MenuBar::m_RequestSaveFlow},
        {"Flow", "Save Flow As...", &MenuBar::m_RequestSaveFlowAs},
        {"Flow", "Export Flow", &MenuBar::m_RequestExportFlow},
        {"Flow", "Import Flow", &MenuBar::m_RequestImportFlow},
        {"Flow", "Flow Settings", &MenuBar::m_RequestFlowSettings},
        {"Flow", "Exit Flow", &MenuBar::m_RequestExitFlow},
        {"Settings", "Application Settings", &MenuBar::m_RequestApplicationSettings},
        {"Settings", "Environment Settings", &MenuBar::m_RequestEnvironmentSettings},
        {"AI", "MCP Information", &MenuBar::m_RequestMCPInformation},
        {"AI", "MCP Settings", &MenuBar::m_RequestMCPSettings},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.menu) + " > " + c.item);
        m_Harness.ChooseMenuItem(c.menu, c.item);
        EXPECT_TRUE(m_Bar.*c.flag);
        bool saved = m_Bar.*c.flag;
        m_Bar.*c.flag = false;
        EXPECT_FALSE(AnyRequest()) << "another request was set too";
        m_Bar.*c.flag = saved;
        m_Bar.ClearRequests();
        EXPECT_FALSE(AnyRequest());
        m_Harness.Frames(2);
    }
    EXPECT_TRUE(Logged("MenuBar::Render() - MCP Settings menu item clicked"));
}

TEST_F(MenuBarTest, AboutOpensOnceClosesWithItsButtonAndReopensAfterTheTitleBarClose)
{
    m_Harness.ChooseMenuItem("Help", "About");
    ASSERT_TRUE(m_Bar.m_ShowAbout);
    EXPECT_TRUE(m_Bar.m_AboutPopupOpen);
    EXPECT_TRUE(ImGuiHarness::PopupOpen("About##AboutDialog"));

    // Requests are cleared every frame; the dialog stays.
    m_Bar.ClearRequests();
    m_Harness.Frames(2);
    EXPECT_TRUE(m_Bar.m_ShowAbout);
    EXPECT_TRUE(ImGuiHarness::PopupOpen("About##AboutDialog"));

    // The Close button clears both flags at once.
    m_Harness.Activate(ImGuiHarness::WindowItemId("About##AboutDialog", "Close"));
    EXPECT_FALSE(m_Bar.m_ShowAbout);
    EXPECT_FALSE(m_Bar.m_AboutPopupOpen);
    EXPECT_FALSE(ImGuiHarness::PopupOpen("About##AboutDialog"));

    // The title-bar button clears only the show flag; the next frame forgets the popup, so About
    // opens it again.
    m_Harness.ChooseMenuItem("Help", "About");
    ASSERT_TRUE(ImGuiHarness::PopupOpen("About##AboutDialog"));
    m_Bar.m_ShowAbout = false;
    m_Harness.Frames(2);
    EXPECT_FALSE(m_Bar.m_AboutPopupOpen);
    m_Harness.ChooseMenuItem("Help", "About");
    EXPECT_TRUE(m_Bar.m_AboutPopupOpen);
    EXPECT_TRUE(ImGuiHarness::PopupOpen("About##AboutDialog"));
}

TEST_F(MenuBarTest, CommunityDialogClosesWithItsButton)
{
    m_Harness.ChooseMenuItem("Help", "Community");
    ASSERT_TRUE(m_Bar.m_ShowCommunity);
    EXPECT_TRUE(ImGuiHarness::PopupOpen("Community##CommunityDialog"));
    m_Harness.Activate(ImGuiHarness::WindowItemId("Community##CommunityDialog", "Close"));
    EXPECT_FALSE(m_Bar.m_ShowCommunity);
    EXPECT_FALSE(m_Bar.m_CommunityPopupOpen);
}

TEST_F(MenuBarTest, WebEntriesOpenOnlyAddressesTheBuildSetsAndAreDisabledWithout)
{
    std::vector<std::string> opened;
    m_Bar.SetUrlOpenerForTesting([&](const std::string& url) { opened.push_back(url); });
    constexpr const char* kDialog = "Community##CommunityDialog";
    const char* const buttons[] = {"Forums", "Join our Discord", "Help with docs/translations"};
    // Whether the mouse at p is over the item with the id, and Dear ImGui shows it disabled.
    auto disabledAt = [&](ImVec2 p, ImGuiID id) {
        ImGui::GetIO().AddMousePosEvent(p.x, p.y);
        m_Harness.Frames(2);
        EXPECT_EQ(GImGui->HoveredId, id) << "the mouse missed the item";
        return GImGui->HoveredIdIsDisabled;
    };

    for (bool configured : {false, true})
    {
        SCOPED_TRACE(configured ? "addresses set" : "no address set (the default build)");
        m_Bar.m_DocumentationUrl = configured ? "https://docs.example.org/" : "";
        m_Bar.m_ForumUrl = configured ? "https://forum.example.org/" : "";
        m_Bar.m_DiscordUrl = configured ? "https://chat.example.org/" : "";
        m_Bar.m_DocsRepositoryUrl = configured ? "https://git.example.org/docs" : "";

        // Help: About, Documentation, Community, one text line apart.
        m_Harness.Activate(ImGuiHarness::MenuBarItemId("Help"));
        ImGuiWindow* menu = ImGui::FindWindowByName("Help###Menu_00");
        ASSERT_NE(menu, nullptr);
        const ImGuiStyle& style = ImGui::GetStyle();
        const float line = ImGui::GetFontSize() + style.ItemSpacing.y;
        const ImVec2 documentation(menu->Pos.x + menu->Size.x / 2,
                                   menu->DC.CursorStartPos.y + line + ImGui::GetFontSize() / 2);
        const ImGuiID documentationId = ImGuiHarness::PopupItemId("Documentation");
        EXPECT_EQ(disabledAt(documentation, documentationId), !configured);
        m_Harness.Activate(documentationId);
        m_Harness.Frames(2);

        // Community: three full-width buttons, each followed by spacing.
        m_Harness.ChooseMenuItem("Help", "Community");
        ImGuiWindow* dialog = ImGui::FindWindowByName(kDialog);
        ASSERT_NE(dialog, nullptr);
        const float row = ImGui::GetFrameHeight() + 2 * style.ItemSpacing.y;
        for (int i = 0; i < 3; ++i)
        {
            const ImGuiID id = ImGuiHarness::WindowItemId(kDialog, buttons[i]);
            const ImVec2 centre(dialog->Pos.x + dialog->Size.x / 2, dialog->DC.CursorStartPos.y +
                                                                        row * static_cast<float>(i) +
                                                                        ImGui::GetFrameHeight() / 2);
            EXPECT_EQ(disabledAt(centre, id), !configured) << buttons[i];
            m_Harness.Activate(id);
        }
        m_Harness.Activate(ImGuiHarness::WindowItemId(kDialog, "Close"));
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"https://docs.example.org/", "https://forum.example.org/",
                                                "https://chat.example.org/", "https://git.example.org/docs"}));
}
} // namespace
