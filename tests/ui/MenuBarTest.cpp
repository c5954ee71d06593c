/*
 * Drives the menu bar and the two help dialogs through headless ImGui frames and checks what they
 * ask for. In the bar tests a key chord or an item activation goes in through the harness, the
 * drawing code posts commands to a queue, and the test takes them out and compares the whole list.
 * Nothing here runs the posted commands, so a test sees the request and not its effect. Taking
 * empties the queue, which keeps one step's commands out of the next. The dialog tests draw
 * through a shared host instead, and look at popups and at the addresses handed to a replaced link
 * opener.
 */
#include "ui/MenuBar.h"

#include "core/Logger.h"
#include "ui/AboutDialog.h"
#include "ui/CommandQueue.h"
#include "ui/CommandTable.h"
#include "ui/CommunityDialog.h"
#include "ui/DialogHost.h"
#include "ui/ImGuiHarness.h"
#include "ui/WebLinks.h"

#include <gtest/gtest.h>

#include <optional>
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
        // The logger is one object for the whole program. Its level is set and its buffer emptied
        // before each test, so that text left by an earlier one cannot satisfy Logged.
        Logger::Instance().SetLevel(LogLevelInfo);
        Logger::Instance().ClearBuffer();
        // Every command can be done, as far as the bar knows; Documentation needs its web page.
        for (const CommandInfo& info : CommandTable::All())
            m_Table.Register(info.id, [](const Command&) {});
        // Replaces the entry the loop has just made for Documentation, so it must come after the
        // loop. The condition reads the address when asked, so a test can change m_Links later
        // without registering again.
        m_Table.Register(
            CommandId::Documentation, [](const Command&) {}, [this] { return !m_Links.m_DocumentationUrl.empty(); });
        m_Harness.SetDraw([this] { m_Bar.Render(m_Table, m_Commands); });
        // The bar's window must exist before MenuBarItemId can find it; without these frames the
        // first menu lookup would give 0.
        m_Harness.Frames(2);
    }
    void TearDown() override { Logger::Instance().SetConsoleOutputForTesting(true); }

    // The commands posted since the last call.
    std::vector<CommandId> Posted()
    {
        // Only the ids are kept. A test that needs a command's target takes from the queue itself.
        std::vector<CommandId> ids;
        for (const Command& command : m_Commands.Take())
            ids.push_back(command.id);
        return ids;
    }

    // Searches everything logged since SetUp emptied the buffer, not just the latest line.
    static bool Logged(const char* text) { return Logger::Instance().GetBuffer().find(text) != std::string::npos; }

    ImGuiHarness m_Harness;
    WebLinks m_Links;
    CommandQueue m_Commands;
    CommandTable m_Table;
    MenuBar m_Bar;
};

TEST_F(MenuBarTest, ShortcutsPostTheirCommands)
{
    struct Case
    {
        ImGuiKeyChord chord;
        // Empty when the chord must post nothing.
        std::optional<CommandId> posted;
    };
    // The rows also pin down near misses: Redo answers to Ctrl+Shift+Z and Ctrl+Y but not to
    // Ctrl+Shift+Y, and a bare S or F4 does nothing.
    const Case cases[] = {
        {ImGuiMod_Ctrl | ImGuiKey_S, CommandId::SaveFlow},
        {ImGuiMod_Super | ImGuiKey_S, CommandId::SaveFlow},
        {ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S, CommandId::SaveFlowAs},
        {ImGuiMod_Ctrl | ImGuiKey_N, CommandId::NewFlow},
        {ImGuiMod_Ctrl | ImGuiKey_O, CommandId::ShowFlowManager},
        {ImGuiMod_Alt | ImGuiKey_F4, CommandId::Exit},
        {ImGuiMod_Ctrl | ImGuiKey_Z, CommandId::Undo},
        {ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Z, CommandId::Redo},
        {ImGuiMod_Ctrl | ImGuiKey_Y, CommandId::Redo},
        {ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Y, std::nullopt},
        // The canvas's keys are the canvas's: the bar leaves them to it.
        {ImGuiMod_Ctrl | ImGuiKey_C, std::nullopt},
        {ImGuiMod_Ctrl | ImGuiKey_A, std::nullopt},
        {ImGuiKey_S, std::nullopt},
        {ImGuiKey_F4, std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "chord " << c.chord);
        m_Harness.Chord(c.chord);
        // The whole list is compared, so an extra post fails as well, such as Ctrl+Shift+S giving
        // SaveFlow beside SaveFlowAs, or one press posting twice.
        const std::vector<CommandId> expected = c.posted ? std::vector<CommandId>{*c.posted} : std::vector<CommandId>{};
        EXPECT_EQ(Posted(), expected);
    }
}

// A menu entry that shows a shortcut is one whose shortcut works.
TEST_F(MenuBarTest, EveryShortcutAMenuShowsPostsTheEntrysCommand)
{
    const CommandId shown[] = {CommandId::Exit,     CommandId::NewFlow,    CommandId::ShowFlowManager,
                               CommandId::SaveFlow, CommandId::SaveFlowAs, CommandId::Undo,
                               CommandId::Redo};
    for (CommandId id : shown)
    {
        const std::string text = CommandTable::ShortcutText(id);
        SCOPED_TRACE(text);
        ASSERT_FALSE(text.empty());
        // The chord comes from the table, so this loop follows a changed shortcut by itself; the
        // fixed texts after it pin the spelling and the order of the modifiers.
        m_Harness.Chord(CommandTable::Describe(id).shortcut);
        EXPECT_EQ(Posted(), std::vector<CommandId>{id});
    }
    EXPECT_EQ(CommandTable::ShortcutText(CommandId::NewFlow), "Ctrl+N");
    EXPECT_EQ(CommandTable::ShortcutText(CommandId::SaveFlowAs), "Ctrl+Shift+S");
    EXPECT_EQ(CommandTable::ShortcutText(CommandId::Exit), "Alt+F4");
}

TEST_F(MenuBarTest, ShortcutsDoNothingWhileATextFieldIsBeingEdited)
{
    char text[32] = "abc";
    // Replaces the fixture's drawing, so the bar has to be drawn here too for its shortcuts to be
    // looked at.
    m_Harness.SetDraw([&] {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::Begin("Editor");
        ImGui::InputText("##Field", text, sizeof(text));
        ImGui::End();
        m_Bar.Render(m_Table, m_Commands);
    });
    m_Harness.Frames(2);
    m_Harness.Activate(ImGuiHarness::WindowItemId("Editor", "##Field"), true);
    // Makes sure the field really has the keyboard. Otherwise the chords would post and the
    // failure below would point at the wrong cause.
    ASSERT_TRUE(ImGui::IsAnyItemActive());
    m_Harness.Chord(ImGuiMod_Ctrl | ImGuiKey_S);
    m_Harness.Chord(ImGuiMod_Ctrl | ImGuiKey_N);
    EXPECT_TRUE(Posted().empty());
}

// The canvas polls its own keys while it has the keyboard: the first of A, C, X, V, D pressed wins,
// and a text field being edited keeps them.
TEST_F(MenuBarTest, TheCanvasKeysPostTheirCommandsUnlessATextFieldHasTheKeyboard)
{
    char text[32] = "abc";
    bool field = false;
    // The bar is not drawn here, so whatever is posted comes from the canvas keys alone. The field
    // stays out until the last part of the test.
    m_Harness.SetDraw([&] {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::Begin("Canvas");
        if (field)
            ImGui::InputText("##Field", text, sizeof(text));
        m_Table.PostCanvasShortcut(m_Commands);
        ImGui::End();
    });
    m_Harness.Frames(2);
    // Paste is listed with Ctrl and with Super, and Delete works without a modifier.
    const std::pair<ImGuiKeyChord, CommandId> keys[] = {
        {ImGuiMod_Ctrl | ImGuiKey_A, CommandId::SelectAll}, {ImGuiMod_Ctrl | ImGuiKey_C, CommandId::Copy},
        {ImGuiMod_Ctrl | ImGuiKey_X, CommandId::Cut},       {ImGuiMod_Ctrl | ImGuiKey_V, CommandId::Paste},
        {ImGuiMod_Ctrl | ImGuiKey_D, CommandId::Duplicate}, {ImGuiMod_Super | ImGuiKey_V, CommandId::Paste},
        {ImGuiKey_Delete, CommandId::DeleteSelection},
    };
    for (const auto& [chord, id] : keys)
    {
        m_Harness.Chord(chord);
        EXPECT_EQ(Posted(), std::vector<CommandId>{id}) << CommandTable::ShortcutText(id);
    }
    m_Harness.Chord(ImGuiKey_C);
    EXPECT_TRUE(Posted().empty()) << "a bare key is no shortcut";

    // Pressed in one frame, A wins over C and V.
    ImGuiIO& io = ImGui::GetIO();
    // Queued by hand because Chord releases its key before another can go down. A is queued last
    // and still wins, so the order of checking decides and not the order of pressing.
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_V, true);
    io.AddKeyEvent(ImGuiKey_C, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    m_Harness.Frames(1);
    // Released before the next part, so that no key is still held when the field takes the
    // keyboard.
    io.AddKeyEvent(ImGuiKey_V, false);
    io.AddKeyEvent(ImGuiKey_C, false);
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    m_Harness.Frames(4);
    EXPECT_EQ(Posted(), std::vector<CommandId>{CommandId::SelectAll});

    field = true;
    m_Harness.Frames(2);
    m_Harness.Activate(ImGuiHarness::WindowItemId("Canvas", "##Field"), true);
    ASSERT_TRUE(ImGui::IsAnyItemActive());
    // The same chords now go to the field. The queue is read once after all of them, so a post by
    // any one fails the test.
    for (const auto& [chord, id] : keys)
        m_Harness.Chord(chord);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(MenuBarTest, MenuItemsPostExactlyTheirCommand)
{
    struct Case
    {
        const char* menu;
        const char* item;
        CommandId id;
    };
    // Labels are hashed exactly as written, so "Save Flow As..." needs its dots. A label that
    // differs by one character gives an id no item has, and nothing is posted.
    const Case cases[] = {
        {"File", "Exit", CommandId::Exit},
        {"Flow", "New Flow", CommandId::NewFlow},
        {"Flow", "Open Flow", CommandId::ShowFlowManager},
        {"Flow", "Save Flow", CommandId::SaveFlow},
        {"Flow", "Save Flow As...", CommandId::SaveFlowAs},
        {"Flow", "Export Flow", CommandId::ExportFlow},
        {"Flow", "Import Flow", CommandId::ImportFlow},
        {"Flow", "Flow Settings", CommandId::FlowSettings},
        {"Flow", "Exit Flow", CommandId::ExitFlow},
        {"Edit", "Undo", CommandId::Undo},
        {"Edit", "Redo", CommandId::Redo},
        {"Edit", "Cut", CommandId::Cut},
        {"Edit", "Copy", CommandId::Copy},
        {"Edit", "Paste", CommandId::Paste},
        {"Settings", "Application Settings", CommandId::ApplicationSettings},
        {"Settings", "Environment Settings", CommandId::EnvironmentSettings},
        {"AI", "MCP Information", CommandId::MCPInformation},
        {"AI", "MCP Settings", CommandId::MCPSettings},
        {"Help", "About", CommandId::About},
        {"Help", "Community", CommandId::Community},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.menu) + " > " + c.item);
        m_Harness.ChooseMenuItem(c.menu, c.item);
        EXPECT_EQ(Posted(), std::vector<CommandId>{c.id});
        // Gives the chosen menu time to close before the next row opens one.
        m_Harness.Frames(2);
    }
    EXPECT_TRUE(Logged("MenuBar::Render() - MCP Settings menu item clicked"));
}

TEST_F(MenuBarTest, TheSettingsMenuOffersTheAIPlatformsAndOpenAISettingsOnlyForOpenAI)
{
    m_Bar.m_HasAIPlatformManager = true;
    m_Bar.m_AIPlatforms = {{"other", "Other AI"}};
    m_Harness.Frames(2);
    // No such entry is drawn while only "other" is registered, so the id matches nothing and the
    // Settings menu stays open.
    m_Harness.ChooseMenuItem("Settings", "OpenAI Settings");
    EXPECT_TRUE(Posted().empty()) << "offered only while the openai platform is registered";
    // Closes the menu the failed choice left open, so the next choice starts from a closed bar.
    m_Harness.Chord(ImGuiKey_Escape);

    m_Bar.m_AIPlatforms = {{"openai", "OpenAI"}, {"other", "Other AI"}};
    m_Bar.m_ActiveAIPlatform = "openai";
    m_Harness.Frames(2);
    m_Harness.ChooseMenuItem("Settings", "OpenAI Settings");
    EXPECT_EQ(Posted(), std::vector<CommandId>{CommandId::OpenAISettings});
    EXPECT_TRUE(Logged("MenuBar::Render() - OpenAI Settings menu item clicked"));
    m_Harness.Frames(2);

    // "AI Provided" opens a submenu, which becomes the innermost popup; PopupItemId then looks up
    // "Other AI" in it.
    m_Harness.ChooseMenuItem("Settings", "AI Provided");
    m_Harness.Activate(ImGuiHarness::PopupItemId("Other AI"));
    const std::vector<Command> posted = m_Commands.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, CommandId::SelectAIPlatform);
    // The command carries the platform's id, not the label "Other AI" that was chosen.
    EXPECT_EQ(posted[0].target, "other");
}

TEST_F(MenuBarTest, DocumentationIsOfferedOnlyWithAnAddress)
{
    for (bool configured : {false, true})
    {
        SCOPED_TRACE(configured ? "address set" : "no address set (the default build)");
        // Takes effect at the next frame, through the condition registered in SetUp.
        m_Links.m_DocumentationUrl = configured ? "https://docs.example.org/" : "";
        m_Harness.ChooseMenuItem("Help", "Documentation");
        const std::vector<CommandId> expected =
            configured ? std::vector<CommandId>{CommandId::Documentation} : std::vector<CommandId>{};
        EXPECT_EQ(Posted(), expected);
        m_Harness.Frames(2);
    }
}

// Whether an entry can be chosen is the command's own test: the same for its menu entry and its keys.
TEST_F(MenuBarTest, ACommandThatCannotBeDoneIsPostedNeitherByItsEntryNorByItsKeys)
{
    bool canSave = false;
    // Registering again replaces the entry from SetUp. Both conditions refer to the local canSave,
    // so changing it in the loop switches the two commands at once.
    m_Table.Register(
        CommandId::SaveFlow, [](const Command&) {}, [&] { return canSave; });
    m_Table.Register(
        CommandId::Paste, [](const Command&) {}, [&] { return canSave; });
    for (bool enabled : {false, true})
    {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        canSave = enabled;
        const std::vector<CommandId> save =
            enabled ? std::vector<CommandId>{CommandId::SaveFlow} : std::vector<CommandId>{};
        m_Harness.ChooseMenuItem("Flow", "Save Flow");
        EXPECT_EQ(Posted(), save);
        // An entry that cannot be chosen leaves its menu open. It is closed here so that the keys
        // are tried with no popup in the way.
        m_Harness.Chord(ImGuiKey_Escape);
        m_Harness.Frames(2);
        m_Harness.Chord(ImGuiMod_Ctrl | ImGuiKey_S);
        EXPECT_EQ(Posted(), save);
        // Paste is tried only by its entry: its keys are polled by PostCanvasShortcut, which is
        // not called while this fixture draws just the bar.
        m_Harness.ChooseMenuItem("Edit", "Paste");
        const std::vector<CommandId> paste =
            enabled ? std::vector<CommandId>{CommandId::Paste} : std::vector<CommandId>{};
        EXPECT_EQ(Posted(), paste);
        m_Harness.Chord(ImGuiKey_Escape);
        m_Harness.Frames(2);
    }
    // A command nobody registered cannot be done.
    CommandTable empty;
    // Being enabled depends on registration, so a new table refuses the command, and Run reports
    // that with false.
    EXPECT_FALSE(empty.IsEnabled(CommandId::SaveFlow));
    Command save;
    save.id = CommandId::SaveFlow;
    EXPECT_FALSE(empty.Run(save));
}

class HelpDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Host.Register(m_About);
        m_Host.Register(m_Community);
        // Collects the addresses in m_Opened in place of opening them.
        m_Links.SetOpenerForTesting([this](const std::string& url) { m_Opened.push_back(url); });
        m_Harness.SetDraw([this] { m_Host.Render(); });
        m_Harness.Frames(2);
    }

    ImGuiHarness m_Harness;
    WebLinks m_Links;
    AboutDialog m_About;
    // Declared after m_Links, which its constructor takes.
    CommunityDialog m_Community{m_Links};
    DialogHost m_Host;
    std::vector<std::string> m_Opened;
};

TEST_F(HelpDialogsTest, AboutClosesWithItsButtonOrItsTitleBarAndOpensAgain)
{
    m_About.Open();
    m_Harness.Frames(2);
    EXPECT_TRUE(ImGuiHarness::PopupOpen("About##AboutDialog"));
    m_About.Open(); // asked again while shown: still one popup
    m_Harness.Frames(2);
    EXPECT_TRUE(m_About.IsShown());

    m_Harness.Activate(ImGuiHarness::WindowItemId("About##AboutDialog", "Close"));
    EXPECT_FALSE(m_About.IsShown());
    EXPECT_FALSE(ImGuiHarness::PopupOpen("About##AboutDialog"));

    // Closed from outside (the title-bar button closes the popup): About opens it again.
    m_About.Open();
    m_Harness.Frames(2);
    // Closes every open popup without telling the dialog, and leaves the focus alone. The frames
    // after it let the dialog notice; if it still counted as shown, IsShown would be wrong.
    ImGui::ClosePopupToLevel(0, false);
    m_Harness.Frames(2);
    EXPECT_FALSE(m_About.IsShown());
    m_About.Open();
    m_Harness.Frames(2);
    EXPECT_TRUE(ImGuiHarness::PopupOpen("About##AboutDialog"));
}

TEST_F(HelpDialogsTest, CommunityButtonsOpenOnlyAddressesTheBuildSets)
{
    constexpr const char* kDialog = "Community##CommunityDialog";
    const char* const buttons[] = {"Forums", "Join our Discord", "Help with docs/translations"};
    // The pass without addresses comes first and m_Opened is not cleared, so a button that opened
    // anything then would put an extra entry ahead of the three expected at the end.
    for (bool configured : {false, true})
    {
        SCOPED_TRACE(configured ? "addresses set" : "no address set (the default build)");
        m_Links.m_ForumUrl = configured ? "https://forum.example.org/" : "";
        m_Links.m_DiscordUrl = configured ? "https://chat.example.org/" : "";
        m_Links.m_DocsRepositoryUrl = configured ? "https://git.example.org/docs" : "";
        m_Community.Open();
        m_Harness.Frames(2);
        for (const char* button : buttons)
            m_Harness.Activate(ImGuiHarness::WindowItemId(kDialog, button));
        m_Harness.Activate(ImGuiHarness::WindowItemId(kDialog, "Close"));
        EXPECT_FALSE(m_Community.IsShown());
    }
    // One entry for each button, in the order they were pressed, all from the second pass.
    EXPECT_EQ(m_Opened, (std::vector<std::string>{"https://forum.example.org/", "https://chat.example.org/",
                                                  "https://git.example.org/docs"}));
}
} // namespace
