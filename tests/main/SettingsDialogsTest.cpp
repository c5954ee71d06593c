// The settings dialogs in the whole application under SDL: what they change, where it lands, and
// what they leave alone.
#include "main/VeskAppFixture.h"

#include "core/EnvironmentManager.h"
#include "core/Logger.h"
#include "engine/Flow.h"

#include <SDL3/SDL.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace
{
using Access = VeskAppTestAccess;

// Drives the dialogs without typing or clicking: files go into the temporary directory before the
// application starts, commands are posted, input buffers are filled directly and buttons are
// activated by id. Results are then read both from the application's state and from disk.
class SettingsDialogsTest : public VeskAppFixture
{
protected:
    // The ini and flow files must exist before Start(), since a start without vesk.ini ends in the
    // setup dialog. The id is the directory's name and may differ from the "name" in the JSON.
    VeskApp& StartWithFlow(const std::string& id, const std::string& json)
    {
        m_Dir.WriteFile("vesk.ini", kIni);
        m_Dir.WriteFile("flows/" + id + "/flow.json", json);
        VeskApp& app = Start();
        Frames(2);
        const Status opened = Access::OpenFlow(app, id);
        EXPECT_TRUE(opened) << opened.Error();
        ShowEditorTabs(app);
        return app;
    }
    // Loads the file anew, so a test sees what was saved and not the open flow in memory.
    std::unique_ptr<Flow> ReadFlow(const std::string& id) const
    {
        return Flow::LoadFromFile((m_Dir / "flows" / id / "flow.json").string(), false);
    }
    void OpenFlowSettings(VeskApp& app) { Open(app, CommandId::FlowSettings); }
    void Open(VeskApp& app, CommandId id)
    {
        Command command;
        command.id = id;
        command.source = CommandSource::Menu;
        Access::Post(app, command);
        // One frame runs the command, a further one gives the dialog time to be drawn, so that its
        // window can be found by name.
        Frames(2);
    }
    // Activates an item inside nested id scopes of a window (a tab bar, then its tab), as
    // keyboard navigation would.
    void ActivateIn(const char* window, std::initializer_list<const char*> path)
    {
        // A window is known to Dear ImGui only once it has been drawn, so the dialog must be open
        // before this is called. The assertion leaves this helper, not the calling test.
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        ASSERT_NE(w, nullptr) << window;
        ImGuiID id = w->ID;
        // Hashes each label with the id before it as the seed, as Dear ImGui's id stack does. The
        // path has to name the scopes in order, and a label counts with its "##" part. A wrong
        // part gives an id that no item has, so nothing is activated and no error is raised here.
        for (const char* part : path)
            id = ImHashStr(part, 0, id);
        // Dear ImGui takes this id up when the next frame begins. The later frames let the dialog
        // draw what the activation changed.
        GImGui->NavNextActivateId = id;
        GImGui->NavNextActivateFlags = ImGuiActivateFlags_None;
        Frames(3);
    }
    void AddFlowVariable(VeskApp& app, const std::string& key, const std::string& value)
    {
        // Fills the dialog's own input buffers, as typing would; the Environment Settings dialog
        // must already be open for the button to be found.
        std::strcpy(Access::EnvNewKey(app), key.c_str());
        std::strcpy(Access::EnvNewValue(app), value.c_str());
        ActivateIn(kEnvSettings, {"EnvSettingsTabs", "Flow Environment", "Add##add_flow"});
    }
    static constexpr const char* kEnvSettings = "Environment Settings##EnvSettingsDialog";
    static constexpr const char* kFlowSettings = "Flow Settings##FlowSettingsDialog";
};

// The id "daily" and the name "Daily report" differ on purpose: using one in place of the other
// would show.
TEST_F(SettingsDialogsTest, RenamingAFlowKeepsItsIdAndDirectory)
{
    VeskApp& app = StartWithFlow("daily", R"({"name": "Daily report", "logLevel": "warn"})");
    OpenFlowSettings(app);
    ASSERT_TRUE(Access::FlowSettingsShown(app));
    EXPECT_STREQ(Access::FlowSettingsName(app), "Daily report");
    EXPECT_EQ(Access::FlowSettingsLevel(app), 1);

    // Cancel changes nothing.
    std::strcpy(Access::FlowSettingsName(app), "Ignored");
    Activate(kFlowSettings, "Cancel");
    EXPECT_FALSE(Access::FlowSettingsShown(app));
    EXPECT_EQ(app.GetOpenFlow()->name, "Daily report");
    EXPECT_FALSE(Access::FlowModified(app));

    // The logger is one instance for the whole process. Its level is restored below so that
    // confirming a flow's level cannot hide log lines from later tests.
    const int32_t levelBefore = Logger::Instance().GetLevel();
    OpenFlowSettings(app);
    // The slash would split a path if the name were used for a directory or file.
    std::strcpy(Access::FlowSettingsName(app), "Weekly / report");
    Activate(kFlowSettings, "OK");
    EXPECT_FALSE(Access::FlowSettingsShown(app));
    EXPECT_EQ(app.GetOpenFlow()->name, "Weekly / report");
    EXPECT_EQ(app.GetOpenFlow()->logLevel, 1) << "an untouched level is written back as it was";
    EXPECT_EQ(Access::CurrentFlowId(app), "daily");
    EXPECT_TRUE(Access::FlowModified(app));
    // The asterisk marks the unsaved change.
    EXPECT_EQ(std::string(SDL_GetWindowTitle(app.GetWindow())), "VESK Interface - Weekly / report*");
    Logger::Instance().SetLevel(levelBefore);

    Access::Post(app, CommandId::SaveFlow);
    Frames(1);
    EXPECT_FALSE(Access::FlowModified(app));
    EXPECT_EQ(ReadFlow("daily")->name, "Weekly / report");
    // A save under the new name would leave a second directory and a count of 2.
    size_t flows = 0;
    for (const auto& entry : fs::directory_iterator(m_Dir / "flows"))
        flows += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(flows, 1u) << "no directory follows the new name";
}
// The flow's own .env file edited in the dialog: every other line stays, values keep quotes, '#' and
// '=', and a run's environment reads them back; a secret is never logged; a failed save keeps the
// file and what was typed.
TEST_F(SettingsDialogsTest, EnvironmentEditsAreSavedWholeAndReadByARun)
{
    // A comment, an exported key in single quotes and a value holding '=' and '#': the kinds of
    // line an edit of another key could damage.
    const std::string original = "# keys for the report\n"
                                 "export API_TOKEN='old-token-value'\n"
                                 "URL=\"http://host/?a=b#frag\"\n";
    m_Dir.WriteFile("flows/daily/.env", original);
    VeskApp& app = StartWithFlow("daily", R"({"name": "daily"})");
    Open(app, CommandId::EnvironmentSettings);
    ASSERT_TRUE(Access::EnvSettingsShown(app));

    // The key exists, so its line is replaced in place and keeps "export", while the single quotes
    // become double. The inner quotes are written as they are.
    AddFlowVariable(app, "API_TOKEN", "s3cr3t-\"quoted\"-#-a=b");
    // A new key goes to the end; the surrounding quotes keep the outer spaces and the '#'.
    AddFlowVariable(app, "GREETING", " hello = world # not a comment ");
    EXPECT_EQ(Access::EnvError(app), "");
    EXPECT_STREQ(Access::EnvNewKey(app), "") << "a saved variable empties the fields";
    EXPECT_EQ(ReadFileText(m_Dir / "flows" / "daily" / ".env"), "# keys for the report\n"
                                                                "export API_TOKEN=\"s3cr3t-\"quoted\"-#-a=b\"\n"
                                                                "URL=\"http://host/?a=b#frag\"\n"
                                                                "GREETING=\" hello = world # not a comment \"\n");
    // Searching for the start of the value also catches a shortened one.
    EXPECT_FALSE(Logged("s3cr3t")) << "a secret's value is never logged";

    // What a run of the flow loads.
    EnvironmentManager environment;
    // The base directory does not exist and loading still succeeds, so the values come from the
    // flow's own .env.
    ASSERT_TRUE(environment.LoadEnvironment((m_Dir / "no-base").string(), app.GetOpenFlow()->directory));
    EXPECT_EQ(environment.Get("API_TOKEN"), "s3cr3t-\"quoted\"-#-a=b");
    EXPECT_EQ(environment.Get("GREETING"), " hello = world # not a comment ");
    EXPECT_EQ(environment.Get("URL"), "http://host/?a=b#frag");

    // The directory gone, the save fails: shown in the dialog, the typed text kept.
    const std::string saved = ReadFileText(m_Dir / "flows" / "daily" / ".env");
    // The open flow still points to the old path, which no longer exists.
    fs::rename(m_Dir / "flows" / "daily", m_Dir / "flows" / "moved");
    AddFlowVariable(app, "LATE", "typed");
    EXPECT_NE(Access::EnvError(app), "");
    EXPECT_STREQ(Access::EnvNewKey(app), "LATE");
    EXPECT_STREQ(Access::EnvNewValue(app), "typed");
    EXPECT_TRUE(Access::EnvSettingsShown(app));
    EXPECT_EQ(ReadFileText(m_Dir / "flows" / "moved" / ".env"), saved);
}
// The loader replaces $NAME and ${NAME} even inside quotes: such a value is saved only after the
// dialog has said so; every other "$" reads back as typed.
TEST_F(SettingsDialogsTest, EnvironmentValuesTheLoaderWouldChangeAreSavedOnlyAfterAWarning)
{
    VeskApp& app = StartWithFlow("daily", R"({"name": "daily"})");
    Open(app, CommandId::EnvironmentSettings);
    const fs::path env = m_Dir / "flows" / "daily" / ".env";
    // Builds a new environment for each check, so no value from an earlier load can answer.
    const auto load = [&] {
        auto environment = std::make_unique<EnvironmentManager>();
        environment->LoadEnvironment((m_Dir / "no-base").string(), app.GetOpenFlow()->directory);
        return environment;
    };

    // No "$" here starts a reference: they are followed by a space, by "-", by a brace that is not
    // closed, and by the end of the value.
    const std::string plain = "5$ or $-1 or ${ or $";
    AddFlowVariable(app, "PRICE", plain);
    EXPECT_FALSE(Access::EnvReferenceWarning(app));
    EXPECT_EQ(load()->Get("PRICE"), plain);

    // Holds both forms, $word and ${HOME}.
    const std::string typed = "pa$word${HOME}1";
    AddFlowVariable(app, "PASS", typed);
    EXPECT_TRUE(Access::EnvReferenceWarning(app));
    EXPECT_STREQ(Access::EnvNewValue(app), typed.c_str()) << "the typed value waits";
    EXPECT_EQ(ReadFileText(env).find("PASS"), std::string::npos) << "nothing saved before the answer";

    ActivateIn(kEnvSettings, {"EnvSettingsTabs", "Flow Environment", "Cancel##unconfirm_flow"});
    EXPECT_FALSE(Access::EnvReferenceWarning(app));
    EXPECT_EQ(ReadFileText(env).find("PASS"), std::string::npos);

    // Asks again for the same value: the cancelled answer is not remembered.
    AddFlowVariable(app, "PASS", typed);
    ASSERT_TRUE(Access::EnvReferenceWarning(app));
    ActivateIn(kEnvSettings, {"EnvSettingsTabs", "Flow Environment", "Save anyway##confirm_flow"});
    EXPECT_FALSE(Access::EnvReferenceWarning(app));
    EXPECT_STREQ(Access::EnvNewValue(app), "");
    // The file keeps the text as typed; the replacement happens when it is loaded, which is why
    // the next check expects a different value.
    EXPECT_NE(ReadFileText(env).find("PASS=\"pa$word${HOME}1\""), std::string::npos);
    EXPECT_NE(load()->Get("PASS"), typed) << "saved as the warning said it would be read";
    EXPECT_EQ(load()->Get("PRICE"), plain);
}
} // namespace
