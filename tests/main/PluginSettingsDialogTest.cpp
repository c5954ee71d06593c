// The plugin settings dialog over a real plugin that offers a schema: the form is built from it,
// saving writes the plugin's settings.json with only what the user changed, and raw text that is
// not JSON is kept with the parser's message while nothing is saved.
#include "main/VeskAppFixture.h"

#include "core/LocalizationManager.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace fs = std::filesystem;

namespace
{
using Access = VeskAppTestAccess;
using Json = nlohmann::json;
constexpr const char* kDialog = "envschema plugin - Settings##PluginSettingsDialog";

const char* const kSchema = R"({"type": "object", "required": ["name"], "properties": {
    "name": {"type": "string", "title": "Name"},
    "retries": {"type": "integer", "minimum": 0, "maximum": 10, "default": 3},
    "ratio": {"type": "number"},
    "verbose": {"type": "boolean", "description": "Log every call"},
    "mode": {"type": "string", "enum": ["fast", "safe"]},
    "server": {"type": "object", "properties": {
        "host": {"type": "string"}, "port": {"type": "integer", "maximum": 65535}}}}})";
const char* const kDefaults = R"({"retries": 3, "mode": "safe", "server": {"host": "localhost", "port": 80}})";
// Values the form shows differently from what they are, and one it does not show at all.
const char* const kStored = R"({"name": "box", "retries": "7", "ratio": 0.1, "mode": "other",
    "server": {"port": 8080}, "extra": {"keep": [1, 2]}})";

class PluginSettingsDialogTest : public VeskAppFixture
{
protected:
    void SetUp() override
    {
        VeskAppFixture::SetUp();
        ::setenv("VESK_TEST_SETTINGS_SCHEMA", kSchema, 1);
        ::setenv("VESK_TEST_SETTINGS_DEFAULTS", kDefaults, 1);
        const fs::path plugin = m_Dir / "plugins" / "envschema";
        fs::create_directories(plugin);
        fs::copy_file(fs::path(VESK_TEST_PLUGIN_DIR) / "test_plugin_env_schema.so", plugin / "envschema.so");
        m_Dir.WriteFile("plugins/envschema/plugin.json",
                        R"({"id": "envschema", "name": "envschema plugin", "version": "1.0", "api_version": 1})");
        m_Dir.WriteFile("plugins/envschema/settings.json", kStored);
        m_Dir.WriteFile("vesk.ini", std::string(kIni) + "PluginsDirectory = plugins\n");
    }
    void TearDown() override
    {
        VeskAppFixture::TearDown();
        ::unsetenv("VESK_TEST_SETTINGS_SCHEMA");
        ::unsetenv("VESK_TEST_SETTINGS_DEFAULTS");
    }
    Json Stored() const { return Json::parse(ReadFileText(m_Dir / "plugins" / "envschema" / "settings.json")); }
    void OpenDialog(VeskApp& app)
    {
        Command command;
        command.id = CommandId::PluginSettings;
        command.target = "envschema";
        Access::Post(app, command);
        Frames(2);
        ASSERT_TRUE(Access::PluginSettings(app).IsShown());
    }
    void ActivateIn(std::initializer_list<const char*> path)
    {
        ImGuiWindow* w = ImGui::FindWindowByName(kDialog);
        ASSERT_NE(w, nullptr) << kDialog;
        ImGuiID id = w->ID;
        for (const char* part : path)
            id = ImHashStr(part, 0, id);
        GImGui->NavNextActivateId = id;
        GImGui->NavNextActivateFlags = ImGuiActivateFlags_None;
        Frames(3);
    }
};

TEST_F(PluginSettingsDialogTest, TheFormChangesOnlyWhatTheUserEdits)
{
    VeskApp& app = Start();
    ShowEditorTabs(app);
    const auto& menus = Access::Bar(app).m_PluginMenus;
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].name, "envschema plugin");
    OpenDialog(app);
    // Ticking one box and saving from the form: that box changes, the rest stays as it was
    // (a text where a number is expected, a value outside the enum, a key the schema lacks), and
    // the defaults fill what the stored settings left out.
    ActivateIn({"verbose", "verbose##verbose"});
    ActivateIn({"Save"});
    EXPECT_FALSE(Access::PluginSettings(app).IsShown());
    const Json saved = Stored();
    EXPECT_EQ(saved, Json::parse(R"({"name": "box", "retries": "7", "ratio": 0.1, "mode": "other", "verbose": true,
        "server": {"host": "localhost", "port": 8080}, "extra": {"keep": [1, 2]}})"))
        << saved.dump(2);
    EXPECT_EQ(saved["ratio"].get<double>(), 0.1);

    // Opened and saved again without a change: the same settings.
    OpenDialog(app);
    ActivateIn({"Save"});
    EXPECT_EQ(Stored(), saved);
}

TEST_F(PluginSettingsDialogTest, InvalidRawJsonStaysInTheEditorAndNothingIsSaved)
{
    VeskApp& app = Start();
    ShowEditorTabs(app);
    OpenDialog(app);
    PluginSettingsDialog& dialog = Access::PluginSettings(app);
    ActivateIn({"PluginSettingsTabs", "Raw JSON"});
    EXPECT_NE(Access::PluginRawText(dialog).find("\"extra\""), std::string::npos) << "the raw view shows everything";

    const std::string typed = "{\"name\": \"boxed\",\n  \"retries\": 4,}";
    Access::PluginRawText(dialog) = typed;
    const std::string before = ReadFileText(m_Dir / "plugins" / "envschema" / "settings.json");
    ActivateIn({"Save"});
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_EQ(Access::PluginRawText(dialog), typed);
    EXPECT_EQ(Access::PluginError(dialog).rfind("Invalid JSON: ", 0), 0u) << Access::PluginError(dialog);
    EXPECT_NE(Access::PluginError(dialog).find("parse error"), std::string::npos) << Access::PluginError(dialog);
    EXPECT_EQ(ReadFileText(m_Dir / "plugins" / "envschema" / "settings.json"), before);

    // Mended, it is saved in the normal form.
    Access::PluginRawText(dialog) = "{\"retries\": 4, \"name\": \"boxed\"}";
    ActivateIn({"Save"});
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_EQ(ReadFileText(m_Dir / "plugins" / "envschema" / "settings.json"),
              Json::parse("{\"name\": \"boxed\", \"retries\": 4}").dump(2));
}
} // namespace

namespace
{
// In Italian the longest button label is shown whole.
TEST_F(PluginSettingsDialogTest, TheButtonsHoldTheirTranslatedLabels)
{
    VeskApp& app = Start();
    LocalizationManager::Instance().SetLanguage("it_IT");
    OpenDialog(app);
    ImGuiWindow* dialog = nullptr;
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string(window->Name).find("##PluginSettingsDialog") != std::string::npos && window->Active)
            dialog = window;
    ASSERT_NE(dialog, nullptr);
    const char* label = "Ripristina predefiniti";
    ASSERT_STREQ(Tr("Reset to Defaults"), label);
    // Keyboard navigation records the rectangle of the item it stands on.
    GImGui->NavWindow = dialog;
    GImGui->NavLayer = ImGuiNavLayer_Main;
    GImGui->NavId = ImHashStr(label, 0, dialog->ID);
    Frames(2);
    const ImRect button = ImGui::WindowRectRelToAbs(dialog, dialog->NavRectRel[ImGuiNavLayer_Main]);
    EXPECT_GE(button.GetWidth() + 0.5f, ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x)
        << "the label is cut off";
    LocalizationManager::Instance().SetLanguage("en_US");
}
} // namespace
