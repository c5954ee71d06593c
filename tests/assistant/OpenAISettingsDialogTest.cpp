/*
 * Drives the OpenAI settings dialog through its own widgets and checks where the results land: the
 * INI file, the secret store, the manager and the log. The fixture points the program's directory
 * at a temporary folder, so loading and saving work on a vesk.ini that the test can write and read
 * itself. Widgets are found by ImGui ids rebuilt from their labels, which works only after the
 * popup has been drawn; tests that click or type therefore open the dialog and run a few frames
 * first. The manager works partly in the background, so its status and model list are waited for.
 */
#include "assistant/OpenAISettingsDialog.h"

#include "AssistantFixture.h"
#include "assistant/WorkflowConfigFile.h"
#include "core/ConfigManager.h"
#include "core/LocalizationManager.h"
#include "core/MemorySecretStore.h"
#include "core/OpenAIKeySecret.h"
#include "core/PathManager.h"
#include "ui/DialogHost.h"
#include "ui/ImGuiHarness.h"

#include <fstream>

namespace fs = std::filesystem;

struct OpenAISettingsDialogTestAccess
{
    // The text the model box shows.
    static std::string ShownModel(const OpenAISettingsDialog& d)
    {
        // An index that is negative or past the end of the list means nothing is selected and
        // gives an empty string, so the caller's comparison fails instead of the vector being read
        // out of range.
        const int32_t at = d.m_SelectedModelIndex;
        return at >= 0 && at < static_cast<int32_t>(d.m_AvailableModels.size())
                   ? d.m_AvailableModels[static_cast<size_t>(at)]
                   : std::string();
    }
};

namespace
{
// ImGui shows the part before ## and hashes the whole string, so this must equal the name the
// dialog opens its popup with, hidden part included; otherwise the window lookups below find
// nothing.
constexpr const char* kPopup = "OpenAI Settings##OpenAISettingsDialog";

// Returns the bytes as they are on disk, since binary mode leaves line ends alone. A file that
// cannot be opened reads as an empty text.
std::string ReadSettingsText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

class OpenAISettingsDialogTest : public AssistantFixture
{
protected:
    // The widgets are looked up by English labels such as "Save All", so the language is fixed
    // before anything is drawn. The dialog gets its config, store and manager before it is
    // registered with the host, and the draw callback comes last, when the things it reaches are
    // in place.
    OpenAISettingsDialogTest()
    {
        LocalizationManager::RegisterEmbeddedLanguages();
        LocalizationManager::Instance().Initialize("", "");
        LocalizationManager::Instance().SetLanguage("en_US");
        PathManager::SetExecutableDirectoryForTesting(exeDir.Path().string());
        dialog.SetConfigManager(&config);
        dialog.SetSecretStore(&store);
        dialog.SetOpenAIManager(&manager);
        host.Register(dialog);
        ui.SetDraw([this] { host.Render(); });
    }
    // The directory is set through a static function and would outlast this fixture, while the
    // temporary folder it names does not, so it is set again when the test ends.
    ~OpenAISettingsDialogTest() override { PathManager::SetExecutableDirectoryForTesting(""); }

    // The settings file the dialog reads and writes, because the fixture made exeDir the program's
    // directory.
    fs::path Ini() const { return exeDir / "vesk.ini"; }

    // An item of one of the dialog's tabs.
    static ImGuiID TabItem(const char* tab, const std::string& label, const std::string& scope = "")
    {
        // The window is unknown to ImGui until the popup has been drawn once. Until then the
        // result is 0, which ImGui uses for "no item".
        ImGuiWindow* popup = ImGui::FindWindowByName(kPopup);
        if (!popup)
            return 0;
        // Repeats ImGui's id stack by hand: the popup's id seeds the tab bar, that seeds the tab,
        // then an optional pushed scope, then the label. For scope "My Flow-2" and label
        // "##EnableMy Flow-2" that makes five levels, popup included. A change in how the dialog
        // nests its ids must be followed here.
        ImGuiID seed = ImHashStr(tab, 0, ImHashStr("OpenAISettingsTabs", 0, popup->ID));
        if (!scope.empty())
            seed = ImHashStr(scope.c_str(), 0, seed);
        return ImHashStr(label.c_str(), 0, seed);
    }
    // The id of the tab header itself, the same value TabItem uses as its seed before a scope is
    // added.
    static ImGuiID Tab(const char* tab)
    {
        ImGuiWindow* popup = ImGui::FindWindowByName(kPopup);
        return popup ? ImHashStr(tab, 0, ImHashStr("OpenAISettingsTabs", 0, popup->ID)) : 0;
    }

    // Members are destroyed in reverse order, so the harness, whose callback draws the host, goes
    // first, and the dialog goes before the store and config it was given.
    TempDir exeDir;
    ConfigManager config;
    MemorySecretStore store;
    OpenAISettingsDialog dialog;
    DialogHost host;
    ImGuiHarness ui;
};

TEST_F(OpenAISettingsDialogTest, TheSectionLoadsSavesBesideTheOthersAndNeverHoldsTheKey)
{
    // Longer than the dialog keeps: of these 200 characters, 127 reach the manager, as checked
    // after loading.
    const std::string longModel(200, 'm');
    // The odd spacing and the comments in [Paths] show whether that section is copied byte for
    // byte. In [OpenAI], "yes" is a spelling that saving will normalise, ApiKey is a key in clear
    // text, and Extra is an entry the dialog has no field for.
    std::ofstream(Ini()) << "; my settings\n[Paths]\nFlowsDirectory=my flows   ; mine\n\n[OpenAI]\nApiRoot = "
                         << server.Root() << "\nEnabled = yes\nApiKey = " << kKey << "\nModel = " << longModel
                         << "\nOrganization = org-1\nExtra = kept\n";
    dialog.LoadSettings();

    // The clear-text key moved to the store when the settings loaded, and reached the manager.
    EXPECT_EQ(store.Get(kOpenAIApiKeySecretName), std::string(kKey));
    // The file is read before SaveSettings is called, so this proves that loading alone already
    // took the key out of it.
    std::string text = ReadSettingsText(Ini());
    EXPECT_EQ(text.find(kKey), std::string::npos) << text;
    EXPECT_TRUE(manager.IsEnabled());
    EXPECT_EQ(manager.GetModel(), std::string(127, 'm'));
    // The manager does not become ready at once, so the status is waited for, and its last error
    // is printed if that fails.
    ASSERT_TRUE(WaitFor([&] { return manager.GetStatus() == OpenAIStatus::Ready; })) << manager.GetLastError();

    dialog.SaveSettings();
    // Searching backwards from position 0 can match only at the very start, which turns the rfind
    // below into a test for a prefix.
    text = ReadSettingsText(Ini());
    // Other sections keep their bytes, spacing and comments included.
    EXPECT_EQ(text.rfind("; my settings\n[Paths]\nFlowsDirectory=my flows   ; mine\n\n[OpenAI]\n", 0), 0u) << text;
    // Extra survives although the dialog does not know it, "yes" comes back as "true", and
    // UseEnvVar and ApiKeyEnv, absent from the file that was loaded, are written with their
    // defaults.
    for (const char* expected :
         {"Extra = kept", "Enabled = true", "UseEnvVar = false", "ApiKeyEnv = OPENAI_API_KEY", "Organization = org-1"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_NE(text.find("ApiRoot = " + server.Root()), std::string::npos) << text;
    // The blank before the equals sign matters: ApiKeyEnv is expected in the file, and "ApiKey ="
    // does not match it.
    EXPECT_EQ(text.find("ApiKey ="), std::string::npos) << text;
    EXPECT_EQ(text.find(kKey), std::string::npos) << text;
    EXPECT_EQ(log.Text().find(kKey), std::string::npos);

    // The application's own save keeps the section.
    ASSERT_TRUE(config.Save(Ini().string()));
    EXPECT_NE(ReadSettingsText(Ini()).find("Organization = org-1"), std::string::npos);
}

TEST_F(OpenAISettingsDialogTest, BooleansAndDefaultsFollowTheSettingsRules)
{
    // Without a file: the defaults, applied to the manager.
    dialog.LoadSettings();
    EXPECT_FALSE(manager.IsEnabled());
    EXPECT_EQ(manager.GetModel(), "gpt-3.5-turbo");

    struct Case
    {
        const char* value;
        bool enabled;
    };
    // Spellings outside the accepted ones count as false, "enabled" and an empty value among them.
    // The true cases come first, so "enabled", which follows "True", also shows that a reload
    // switches a running setting off again.
    for (const Case& c : {Case{"yes", true}, Case{"on", true}, Case{"1", true}, Case{"True", true},
                          Case{"enabled", false}, Case{"off", false}, Case{"", false}})
    {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before LoadSettings reads it.
        std::ofstream(Ini(), std::ios::trunc) << "[OpenAI]\nEnabled = " << c.value << "\n";
        dialog.LoadSettings();
        EXPECT_EQ(manager.IsEnabled(), c.enabled) << c.value;
    }

    // The environment variable as key source: its name is saved, never its value.
    ::setenv("VESK_TEST_DIALOG_KEY", "sk-from-the-environment-1234", 1);
    std::ofstream(Ini(), std::ios::trunc) << "[OpenAI]\nUseEnvVar = true\nApiKeyEnv = VESK_TEST_DIALOG_KEY\n";
    dialog.LoadSettings();
    dialog.SaveSettings();
    const std::string text = ReadSettingsText(Ini());
    EXPECT_NE(text.find("ApiKeyEnv = VESK_TEST_DIALOG_KEY"), std::string::npos) << text;
    // Only the beginning of the value is searched for, so a shortened copy of it would be found as
    // well.
    EXPECT_EQ(text.find("sk-from-the-environment"), std::string::npos) << text;
    ::unsetenv("VESK_TEST_DIALOG_KEY");
}

TEST_F(OpenAISettingsDialogTest, ATypedKeyGoesToTheStoreThroughAMaskedField)
{
    dialog.Open();
    // A popup needs some frames before its window exists and its items are laid out; the ids below
    // cannot be resolved earlier.
    ui.Frames(3);
    ASSERT_TRUE(ImGuiHarness::PopupOpen(kPopup));
    ui.TypeInto(TabItem("Settings", "##ApiKey"), "sk-typed-9f8e7d6c");
    // The field shows masking characters only.
    EXPECT_TRUE(GImGui->InputTextState.Flags & ImGuiInputTextFlags_Password);
    // Leaving the field ends the edit. No SaveSettings call follows, so what the store and the
    // file hold from here on came from the edit itself.
    ui.Deactivate();
    EXPECT_EQ(store.Get(kOpenAIApiKeySecretName), std::string("sk-typed-9f8e7d6c"));
    const std::string text = ReadSettingsText(Ini());
    // The section's presence shows that the file was written, which gives the next check, that the
    // key is missing from it, its meaning.
    EXPECT_NE(text.find("[OpenAI]"), std::string::npos);
    EXPECT_EQ(text.find("sk-typed"), std::string::npos) << text;
    EXPECT_EQ(log.Text().find("sk-typed"), std::string::npos);
}

TEST_F(OpenAISettingsDialogTest, AValueTypedWithBlanksAroundItIsSavedAsTheFileReadsIt)
{
    std::ofstream(Ini()) << "[OpenAI]\nOrganization = org-1\n";
    // Loading before opening puts org-1 into the field, so the typed text has an old value to
    // replace.
    dialog.LoadSettings();
    dialog.Open();
    ui.Frames(3);
    ASSERT_TRUE(ImGuiHarness::PopupOpen(kPopup));
    // Every key press saves; the last one leaves a blank after the name.
    ui.TypeInto(TabItem("Settings", "##Organization"), " my org ");
    ui.Deactivate();
    const std::string text = ReadSettingsText(Ini());
    // The outer blanks are dropped and the inner one stays. The line end is part of the search, so
    // a blank left after the name would fail the test.
    EXPECT_NE(text.find("Organization = my org\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("org-1"), std::string::npos) << text;
}

TEST_F(OpenAISettingsDialogTest, EnablingBeforeTheKeyStartsOnceItIsTypedAndTheBoxShowsTheModelUsed)
{
    // The server lists three models, but only the two chat models are expected in the manager's
    // list further down; whisper-1 is filtered out.
    server.Route("GET", "/models",
                 FakeOpenAIServer::Json(R"({"data":[{"id":"gpt-4o"},{"id":"gpt-4o-mini"},{"id":"whisper-1"}]})"));
    dialog.LoadSettings();
    dialog.Open();
    ui.Frames(3);
    ASSERT_TRUE(ImGuiHarness::PopupOpen(kPopup));

    // Enable first, with no key: the assistant waits for one.
    ui.Activate(TabItem("Settings", "##EnableOpenAI"));
    ASSERT_TRUE(manager.IsEnabled());
    // Being enabled is the stored wish and the status is what runs: without a key the first is
    // true while the second stays Disabled.
    EXPECT_EQ(manager.GetStatus(), OpenAIStatus::Disabled);

    // The key typed and the field left: it starts with that key, no toggling needed.
    ui.TypeInto(TabItem("Settings", "##ApiKey"), kKey);
    ui.Deactivate();
    ASSERT_TRUE(WaitFor([&] { return manager.GetStatus() == OpenAIStatus::Ready; })) << manager.GetLastError();
    EXPECT_TRUE(manager.GetLastError().empty()) << manager.GetLastError();

    // After a refresh the box still shows the model requests go with.
    ui.Frames(2);
    ui.Activate(TabItem("Settings", "Refresh Models"));
    // The list arrives in the background, so it is polled for up to 20 seconds. On a timeout the
    // loop just ends and the comparison below reports the empty list.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (manager.GetAvailableModels().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // No frames were drawn while waiting, so the dialog gets a few now to take over the new list.
    ui.Frames(3);
    ASSERT_EQ(manager.GetAvailableModels(), (std::vector<std::string>{"gpt-4o", "gpt-4o-mini"}));
    // The default model is not among those the server listed, yet a refresh must not change it.
    // The box therefore needs an entry for it besides the two fetched ones, or it would show
    // another model than the one in use.
    EXPECT_EQ(manager.GetModel(), "gpt-3.5-turbo");
    EXPECT_EQ(OpenAISettingsDialogTestAccess::ShownModel(dialog), manager.GetModel());
}

TEST_F(OpenAISettingsDialogTest, WorkflowFunctionsAreRegisteredAndUnregisteredBySaveAll)
{
    WriteFileWritingFlow("My Flow-2");
    WriteFileWritingFlow("other");
    dialog.Open();
    ui.Frames(3);
    // Items of a tab exist only while that tab is the selected one, so it is activated and drawn
    // before its widgets are used.
    ui.Activate(Tab("Workflow Functions"));
    ui.Frames(2);

    // Ticking a newly found flow shows the function it would be.
    ui.Activate(TabItem("Workflow Functions", "##EnableMy Flow-2", "My Flow-2"));
    ui.Frames(1);
    const ImGuiID nameField = TabItem("Workflow Functions", "##FuncNameMy Flow-2", "My Flow-2");
    // The suggested name is not registered yet, so it is read from ImGui's text state, which
    // belongs to the field being edited. "My Flow-2" becomes "execute_" plus the name with its
    // blank and its dash turned into underscores.
    ui.Activate(nameField, true);
    EXPECT_EQ(std::string(GImGui->InputTextState.TextA.Data), "execute_My_Flow_2");
    ui.Deactivate();

    // Ticking and naming change only the dialog; this button hands the table to the manager and
    // writes the configuration file.
    ui.Activate(TabItem("Workflow Functions", "Save All"));
    std::map<std::string, WorkflowFunctionConfig> configs = manager.GetWorkflowConfigs();
    ASSERT_EQ(configs.count("My Flow-2"), 1u);
    EXPECT_EQ(configs["My Flow-2"].functionName, "execute_My_Flow_2");
    EXPECT_EQ(configs["My Flow-2"].description, "Executes the workflow: My Flow-2");
    // The flow called other was found too but not ticked, so it gets no entry.
    EXPECT_EQ(configs.count("other"), 0u);
    EXPECT_NE(ReadSettingsText(Flows() / WorkflowConfigFile::kFileName).find("execute_My_Flow_2"), std::string::npos);

    // A name the model could not call is refused, and the dialog says so; the others are handled.
    ui.Activate(TabItem("Workflow Functions", "##Enableother", "other"));
    ui.Frames(1);
    ui.PasteInto(TabItem("Workflow Functions", "##FuncNameother", "other"), "bad name");
    ui.Deactivate();
    // A second activation clears the tick set earlier, so this one save has both a removal and a
    // refused name to deal with; the refusal must not hold up the removal.
    ui.Activate(TabItem("Workflow Functions", "##EnableMy Flow-2", "My Flow-2"));
    ui.Activate(TabItem("Workflow Functions", "Save All"));
    configs = manager.GetWorkflowConfigs();
    EXPECT_EQ(configs.count("My Flow-2"), 0u) << "unticked and saved: removed";
    EXPECT_EQ(configs.count("other"), 0u);
    EXPECT_EQ(ReadSettingsText(Flows() / WorkflowConfigFile::kFileName).find("My Flow-2"), std::string::npos);
    EXPECT_NE(log.Text().find("Not offered to the model: other"), std::string::npos);
    EXPECT_NE(log.Text().find("Workflow configurations saved"), std::string::npos);
}
