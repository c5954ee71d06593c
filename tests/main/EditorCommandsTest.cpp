// What the user asks for through the menu's shortcuts and the flow windows, in the whole
// application with input through SDL's event queue: every shortcut a menu shows works, no path
// drops a changed flow without asking, the window title marks a changed flow, and failures of the
// flow list are shown in the window.
#include "main/VeskAppFixture.h"

#include "engine/Flow.h"

#include <SDL3/SDL.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace
{
using Access = VeskAppTestAccess;

class EditorCommandsTest : public VeskAppFixture
{
protected:
    VeskApp& StartEditor()
    {
        m_Dir.WriteFile("vesk.ini", kIni);
        VeskApp& app = Start();
        Frames(2);
        return app;
    }

    void WriteFlow(const std::string& id, const std::string& json)
    {
        m_Dir.WriteFile("flows/" + id + "/flow.json", json);
    }
    std::unique_ptr<Flow> ReadFlow(const std::string& id) const
    {
        return Flow::LoadFromFile((m_Dir / "flows" / id / "flow.json").string(), false);
    }

    // Opens the flow as the flow list would, and leaves flow selection for the editor.
    void Open(VeskApp& app, const std::string& id)
    {
        const Status opened = Access::OpenFlow(app, id);
        EXPECT_TRUE(opened) << opened.Error();
        Access::FlowSelectionMode(app) = false;
        Frames(2);
    }

    static std::string Title(VeskApp& app) { return SDL_GetWindowTitle(app.GetWindow()); }

    // The save question, which names what the command does: "exiting", "creating a new flow", ...
    static std::string Question(const std::string& flow, const std::string& doing = "exiting")
    {
        return "Save changes to \"" + flow + "\" before " + doing + "?";
    }
    static void Change(VeskApp& app) { Access::CreateNode(app, "Success", 10.0f, 20.0f); }
};

TEST_F(EditorCommandsTest, TheShortcutsTheMenusShowWork)
{
    WriteFlow("daily", R"({"name": "daily"})");
    VeskApp& app = StartEditor();
    Open(app, "daily");
    Change(app);

    Chord(SDLK_S, SDL_SCANCODE_S, SDL_KMOD_LCTRL);
    EXPECT_FALSE(Access::FlowModified(app));
    EXPECT_EQ(ReadFlow("daily")->nodes.size(), 1u);

    Chord(SDLK_O, SDL_SCANCODE_O, SDL_KMOD_LCTRL);
    EXPECT_TRUE(Access::ShowFlowManager(app));
    EXPECT_EQ(Access::CurrentFlowId(app), "daily") << "the open flow stays loaded";

    Chord(SDLK_N, SDL_SCANCODE_N, SDL_KMOD_LCTRL);
    EXPECT_EQ(Access::CurrentFlowId(app), "newflow");
    EXPECT_TRUE(Access::ShowEditor(app));
    EXPECT_TRUE(fs::exists(m_Dir / "flows" / "newflow" / "flow.json"));

    Chord(SDLK_F4, SDL_SCANCODE_F4, SDL_KMOD_LALT);
    EXPECT_TRUE(Access::ShowCloseConfirm(app)) << "Alt+F4 asks as the menu's Exit does";
}

// New Flow, opening another flow from the Flow Manager and closing the window each ask first;
// Cancel keeps the flow with its changes, No goes on without them, Yes saves them and goes on.
// The menus, the shortcuts and the canvas reach every command through the one table: each has an
// action, and an entry is enabled only while its command can act.
TEST_F(EditorCommandsTest, EveryCommandHasAnActionAndSaveAndPasteAreEnabledOnlyWhenTheyCanAct)
{
    WriteFlow("daily", R"({"name": "daily"})");
    VeskApp& app = StartEditor();
    const CommandTable& commands = Access::Commands(app);
    for (const CommandInfo& info : CommandTable::All())
        EXPECT_TRUE(commands.HasAction(info.id)) << info.label;

    EXPECT_FALSE(commands.IsEnabled(CommandId::SaveFlow)) << "no flow is open";
    EXPECT_FALSE(commands.IsEnabled(CommandId::Paste));
    Open(app, "daily");
    EXPECT_TRUE(commands.IsEnabled(CommandId::SaveFlow));
    EXPECT_FALSE(commands.IsEnabled(CommandId::Paste)) << "nothing was copied";
    Change(app);
    Frames(2);
    Access::Post(app, CommandId::SelectAll);
    Access::Post(app, CommandId::Copy);
    Access::RunCommands(app);
    EXPECT_TRUE(commands.IsEnabled(CommandId::Paste));
    Access::Post(app, CommandId::ShowFlowManager);
    Access::RunCommands(app);
    EXPECT_FALSE(commands.IsEnabled(CommandId::Paste)) << "the canvas is not shown";
}

TEST_F(EditorCommandsTest, EveryWayOfDroppingAChangedFlowAsksFirst)
{
    WriteFlow("daily", R"({"name": "daily"})");
    WriteFlow("other", R"({"name": "other"})");
    VeskApp& app = StartEditor();
    Access::Config(app).m_DoNotAskOnClose = true; // so that only the save question can stop a close

    struct Way
    {
        const char* what;
        const char* doing; // as the question says it
        std::function<void()> drop;
        std::function<bool()> dropped; // whether the way went on
    };
    const Way ways[] = {
        {"New Flow", "creating a new flow", [&] { Chord(SDLK_N, SDL_SCANCODE_N, SDL_KMOD_LCTRL); },
         [&] { return Access::CurrentFlowId(app) != "daily"; }},
        {"another flow from the Flow Manager", "opening another flow",
         [&] {
             Chord(SDLK_O, SDL_SCANCODE_O, SDL_KMOD_LCTRL);
             Access::FlowList(app).m_SelectedFlowId = "other";
             Activate("Flow List", "Open Flow");
         },
         [&] { return Access::CurrentFlowId(app) == "other"; }},
        {"the window's close button", "exiting",
         [&] {
             PushWindowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, MainWindowId());
             Frames(2);
         },
         [&] { return app.ShouldQuit(); }},
    };
    for (const Way& way : ways)
    {
        for (const char* answer : {"Cancel", "No", "Yes"})
        {
            SCOPED_TRACE(std::string(way.what) + ", " + answer);
            WriteFlow("daily", R"({"name": "daily"})");
            fs::remove_all(m_Dir / "flows" / "newflow");
            Access::ShouldQuit(app) = false;
            Open(app, "daily");
            Change(app);
            Frames(1);
            EXPECT_EQ(Title(app), "VESK Interface - daily*");

            way.drop();
            ASSERT_TRUE(Access::SaveChangesShown(app));
            EXPECT_EQ(Access::CurrentFlowId(app), "daily");
            EXPECT_FALSE(app.ShouldQuit());

            // Asked in the middle of the window.
            Frames(2);
            ImGuiWindow* question = ImGui::FindWindowByName(Question("daily", way.doing).c_str());
            ASSERT_NE(question, nullptr) << "the question does not say " << way.doing;
            const ImVec2 display = ImGui::GetIO().DisplaySize;
            EXPECT_NEAR(question->Pos.x + question->Size.x / 2, display.x / 2, 2.0f);
            EXPECT_NEAR(question->Pos.y + question->Size.y / 2, display.y / 2, 2.0f);
            Activate(Question("daily", way.doing).c_str(), answer);
            EXPECT_FALSE(Access::SaveChangesShown(app));
            const bool goesOn = std::string(answer) != "Cancel";
            EXPECT_EQ(way.dropped(), goesOn);
            EXPECT_EQ(ReadFlow("daily")->nodes.size(), std::string(answer) == "Yes" ? 1u : 0u);
            if (!goesOn)
            {
                EXPECT_TRUE(Access::FlowModified(app)) << "Cancel keeps the changes";
                EXPECT_EQ(Title(app), "VESK Interface - daily*");
            }
        }
    }
}

TEST_F(EditorCommandsTest, AnUnchangedFlowIsDroppedWithoutAQuestionAndItsTitleIsUnmarked)
{
    WriteFlow("daily", R"({"name": "daily"})");
    VeskApp& app = StartEditor();
    Open(app, "daily");
    EXPECT_EQ(Title(app), "VESK Interface - daily");
    Change(app);
    Chord(SDLK_S, SDL_SCANCODE_S, SDL_KMOD_LCTRL);
    EXPECT_EQ(Title(app), "VESK Interface - daily") << "saved, the mark goes";
    Chord(SDLK_N, SDL_SCANCODE_N, SDL_KMOD_LCTRL);
    EXPECT_FALSE(Access::SaveChangesShown(app));
    EXPECT_EQ(Access::CurrentFlowId(app), "newflow");
}

// A failed open ends the Select Flow modal in the Flow Manager, which says why; so does a create
// refused because the id was taken after the list was read.
TEST_F(EditorCommandsTest, FailuresOfTheFlowListAreShownInTheWindow)
{
    WriteFlow("broken", "{ not json");
    VeskApp& app = StartEditor();
    ASSERT_TRUE(Access::FlowSelectionMode(app));
    Access::FlowList(app).m_SelectedFlowId = "broken";
    Activate("Select Flow", "Open Flow");
    EXPECT_FALSE(Access::FlowSelectionMode(app));
    EXPECT_TRUE(Access::ShowFlowManager(app));
    EXPECT_EQ(Access::FlowList(app).GetError().rfind("Failed to open flow: broken (", 0), 0u)
        << Access::FlowList(app).GetError();
    Frames(2);
    EXPECT_NE(ImGui::FindWindowByName("Flow List"), nullptr) << "the Flow Manager shows the list with its error";

    // Taken after the list was read: the form cannot know.
    WriteFlow("late", R"({"name": "late"})");
    Command create;
    create.id = CommandId::CreateFlow;
    create.source = CommandSource::FlowManager;
    create.target = "late";
    create.name = "Late";
    Access::Post(app, create);
    Frames(1);
    EXPECT_EQ(Access::FlowList(app).GetError(), "Cannot create flow: a flow with the ID 'late' already exists");
    EXPECT_EQ(ReadFlow("late")->name, "late");
}

TEST_F(EditorCommandsTest, TheTraysExitAsksForAChangedFlowAndShowsTheWindowToAsk)
{
    WriteFlow("daily", R"({"name": "daily"})");
    VeskApp& app = StartEditor();
    Open(app, "daily");
    Access::TrayExit(app);
    EXPECT_TRUE(app.ShouldQuit()) << "nothing to lose: the tray's Exit quits at once";

    Access::ShouldQuit(app) = false;
    Change(app);
    SDL_HideWindow(app.GetWindow());
    Access::TrayExit(app);
    Frames(2);
    EXPECT_FALSE(app.ShouldQuit());
    ASSERT_TRUE(Access::SaveChangesShown(app));
    EXPECT_EQ(SDL_GetWindowFlags(app.GetWindow()) & SDL_WINDOW_HIDDEN, 0u);
    Activate(Question("daily").c_str(), "No");
    EXPECT_TRUE(app.ShouldQuit());
    EXPECT_TRUE(ReadFlow("daily")->nodes.empty());
}

TEST_F(EditorCommandsTest, AFailedOpenInExplorerIsShownInTheWindow)
{
    WriteFlow("daily", R"({"name": "daily"})");
    VeskApp& app = StartEditor();
    // No program can open the location: SDL finds no xdg-open.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", m_Dir.Path().string().c_str(), 1);
    Access::FlowList(app).m_SelectedFlowId = "daily";
    Activate("Select Flow", "Open in Explorer");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(Access::FlowList(app).GetError().rfind("Failed to open flow location in file explorer: ", 0), 0u)
        << Access::FlowList(app).GetError();
}
} // namespace
