// The Application Settings window in the whole application: every change lands in vesk.ini at
// once with the rest of the file byte for byte, services take what they can at once, and a save
// that fails is shown without losing what was chosen.
#include "main/VeskAppFixture.h"

#include "core/ConfigManager.h"
#include "core/LocalizationManager.h"
#include "support/BusyPort.h"
#include "support/ProcessRunner.h"
#include "ui/FileDialogs.h"

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{
using Access = VeskAppTestAccess;
constexpr const char* kWindow = "Application Settings";

// Lines of vesk.ini that belong to others (the assistant, a user's notes).
const std::string kForeign = "; written by hand\n"
                             "[OpenAI]\n"
                             "Model=gpt-4o\n"
                             "ApiKeyEnv =  OPENAI_API_KEY\n"
                             "\n";

class ApplicationSettingsTest : public VeskAppFixture
{
protected:
    VeskApp& StartEditor(const std::string& ini)
    {
        m_Dir.WriteFile("vesk.ini", ini);
        VeskApp& app = Start();
        ShowEditorTabs(app);
        OpenWindow(app);
        return app;
    }
    void OpenWindow(VeskApp& app)
    {
        Command command;
        command.id = CommandId::ApplicationSettings;
        Access::Post(app, command);
        Frames(2);
        ASSERT_NE(ImGui::FindWindowByName(kWindow), nullptr);
    }
    std::string IniText() const { return ReadFileText(m_Dir / "vesk.ini"); }
    std::unique_ptr<ConfigManager> SavedSettings() const
    {
        auto saved = std::make_unique<ConfigManager>();
        saved->Load("vesk.ini");
        return saved;
    }
};

TEST_F(ApplicationSettingsTest, EachChangeIsSavedAtOnceKeepingWhatOthersWrote)
{
    VeskApp& app = StartEditor(kForeign + kIni);
    ASSERT_TRUE(Access::AppSettings(app).IsShown());

    Activate(kWindow, "Allow Environment Variable Access");
    EXPECT_TRUE(Access::Config(app).m_EnvAccess.load());
    EXPECT_EQ(IniText().rfind(kForeign + kIni, 0), 0u) << IniText();
    EXPECT_TRUE(SavedSettings()->m_EnvAccess.load());
    EXPECT_TRUE(Logged("Environment variable access setting changed: enabled"));

    Activate(kWindow, "Disable Directory Sandboxing");
    EXPECT_TRUE(SavedSettings()->m_DisableDirectorySandboxing.load());
    EXPECT_TRUE(Logged("Directory sandboxing setting changed: disabled"));

    // Port text: bad text never reaches the file; a good port does at once.
    struct Case
    {
        const char* typed;
        const char* error;
        int saved;
    };
    const Case cases[] = {{"70000", "Port must be between 1 and 65535", 42000},
                          {"abc", "Invalid port number", 42000},
                          {"", "Invalid port number", 42000},
                          {"8080", "", 8080},
                          {" 4301x", "", 4301}};
    for (const Case& c : cases)
    {
        Access::AppSettingsPortTyped(app, c.typed);
        EXPECT_EQ(Access::AppSettingsPortError(app), c.error) << c.typed;
        if (*c.error)
        {
            EXPECT_STREQ(Access::AppSettingsPortText(app), "42000") << c.typed;
        }
        EXPECT_EQ(SavedSettings()->m_MCPPort, c.saved) << c.typed;
    }
    EXPECT_EQ(IniText().rfind(kForeign + kIni, 0), 0u) << IniText();

    // A save that fails: the error is shown, the choice stays, and "Save Again" writes it once the
    // file can be written, still keeping the lines of others.
    fs::rename(m_Dir / "vesk.ini", m_Dir / "vesk.ini.kept");
    fs::create_directory(m_Dir / "vesk.ini");
    Activate(kWindow, "Do Not Ask Again on Close");
    EXPECT_TRUE(Access::Config(app).m_DoNotAskOnClose);
    EXPECT_NE(Access::AppSettingsSaveError(app).find("could not be saved"), std::string::npos);
    fs::remove(m_Dir / "vesk.ini");
    fs::rename(m_Dir / "vesk.ini.kept", m_Dir / "vesk.ini");
    EXPECT_FALSE(SavedSettings()->m_DoNotAskOnClose);
    Activate(kWindow, "Save Again");
    EXPECT_EQ(Access::AppSettingsSaveError(app), "");
    EXPECT_TRUE(SavedSettings()->m_DoNotAskOnClose);
    EXPECT_EQ(IniText().rfind(kForeign + kIni, 0), 0u) << IniText();
}

TEST_F(ApplicationSettingsTest, TheMcpServerStartsFromTheWindowAndABusyPortIsShown)
{
    BusyPort busy;
    ASSERT_TRUE(busy.Valid());
    const std::string port = std::to_string(busy.Port());
    VeskApp& app = StartEditor(std::string(kIni) + "[MCP]\nPort = " + port + "\n");

    Activate(kWindow, "Enable MCP Server");
    EXPECT_TRUE(SavedSettings()->m_MCPServerEnabled) << "the choice is kept even though the start failed";
    EXPECT_EQ(Access::Mcp(app).GetStatus(), MCPServerStatus::Error);
    EXPECT_EQ(Access::AppSettingsPortError(app), "Failed to start MCP Server: Port " + port + " is not available");

    // Off and on again once the port is free: the server listens there.
    busy.Release();
    Activate(kWindow, "Enable MCP Server");
    Activate(kWindow, "Enable MCP Server");
    ASSERT_EQ(Access::Mcp(app).GetStatus(), MCPServerStatus::Running) << Access::Mcp(app).GetStateError();
    EXPECT_EQ(Access::Mcp(app).GetPort(), busy.Port());

    // A new port is saved; the running server keeps its own until it is restarted, and says so.
    Access::AppSettingsPortTyped(app, "4302");
    Frames(2);
    EXPECT_EQ(SavedSettings()->m_MCPPort, 4302);
    EXPECT_EQ(Access::Mcp(app).GetPort(), busy.Port());
    Activate(kWindow, "Enable MCP Server");
    EXPECT_EQ(Access::Mcp(app).GetStatus(), MCPServerStatus::Stopped);
    EXPECT_TRUE(Logged("MCP Server stopped from application settings"));
}

TEST_F(ApplicationSettingsTest, ALanguageOrLogLevelPickedAppliesAtOnceAndIsSaved)
{
    VeskApp& app = StartEditor(kForeign + kIni + "[Logging]\nLogLevel = warn\n");
    // The log level applies to the running logger and is saved by name.
    Activate(kWindow, "##AppLogLevel");
    ImGuiWindow* levels = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(levels, nullptr);
    // A plain combo draws its rows under their index.
    const int debugRow = 3;
    GImGui->NavNextActivateId = ImHashStr("Debug", 0, ImHashData(&debugRow, sizeof(debugRow), levels->ID));
    GImGui->NavNextActivateFlags = ImGuiActivateFlags_None;
    Frames(3);
    EXPECT_EQ(Logger::Instance().GetLevel(), 3);
    EXPECT_EQ(SavedSettings()->m_LogLevel, 3);

    Activate(kWindow, "##AppLanguageCombo");
    ASSERT_NE(ImGui::FindWindowByName("##Combo_00"), nullptr);
    Activate("##Combo_00", "Italiano / Italian (it_IT)");
    EXPECT_EQ(LocalizationManager::Instance().GetCurrentLanguage(), "it_IT");
    EXPECT_EQ(SavedSettings()->m_Language, "it_IT");
    EXPECT_EQ(Access::Setup(app).m_Language, "it_IT") << "the setup dialog preselects it too";
    EXPECT_TRUE(Logged("Language changed via settings menu: it_IT"));
    // The labels switch at once, the window's own title included.
    Frames(2);
    EXPECT_NE(ImGui::FindWindowByName("Impostazioni applicazione"), nullptr);
    EXPECT_EQ(IniText().rfind(kForeign, 0), 0u) << IniText();
    LocalizationManager::Instance().SetLanguage("en_US");
}

// Answers the folder picker from a thread of its own, as the platform's dialog thread does.
class ThreadedFolderPicker : public FileDialogs
{
public:
    explicit ThreadedFolderPicker(std::string answer) : m_Answer(std::move(answer)) {}
    ~ThreadedFolderPicker() override
    {
        if (m_Thread.joinable())
            m_Thread.join();
    }
    void ShowOpenFolder(SDL_Window*, const std::string&, Callback callback) override
    {
        m_Thread = std::thread([callback, answer = m_Answer] {
            callback(answer.empty() ? std::nullopt : std::optional<std::string>(answer));
        });
    }
    void Wait() { m_Thread.join(); }

private:
    std::string m_Answer;
    std::thread m_Thread;
};

TEST_F(ApplicationSettingsTest, TheBaseLanguageFileIsWrittenIntoTheFolderAnsweredOnAnotherThread)
{
    VeskApp& app = StartEditor(kIni);
    const fs::path folder = m_Dir / "translations";
    fs::create_directory(folder);
    m_Dir.WriteFile("translations/en_US.po", "old");
    ThreadedFolderPicker picker(folder.string());
    Access::SetFileDialogs(app, &picker);

    Activate(kWindow, "Export Base Language File");
    picker.Wait();
    EXPECT_FALSE(Access::ExportLanguageRequested(app));
    Frames(1); // the answer is taken at the start of the next frame
    const std::string po = ReadFileText(folder / "en_US.po");
    EXPECT_NE(po.find("msgid \"Application Settings\""), std::string::npos) << po.substr(0, 200);
    EXPECT_TRUE(Logged("Successfully exported en_US.po to: " + (folder / "en_US.po").string()));

    // A cancelled picker writes nothing and logs nothing.
    Logger::Instance().ClearBuffer();
    ThreadedFolderPicker cancelled("");
    Access::SetFileDialogs(app, &cancelled);
    Activate(kWindow, "Export Base Language File");
    cancelled.Wait();
    Frames(2);
    EXPECT_FALSE(Logged("en_US.po"));
    Access::SetFileDialogs(app, nullptr);
}

// One picture of the window on a real X display, kept with the test artifacts.
TEST_F(ApplicationSettingsTest, ScreenshotOnARealDisplay)
{
    ASSERT_TRUE(fs::exists("/usr/bin/import")) << "ImageMagick is missing: run scripts/setup-deps.sh";
    ASSERT_TRUE(m_Xvfb.Start()) << "Xvfb did not start: run scripts/setup-deps.sh";
    ::setenv("SDL_VIDEO_DRIVER", "x11", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("DISPLAY", m_Xvfb.Name().c_str(), 1);
    VeskApp& app = StartEditor(kForeign + kIni);
    Frames(5);

    const fs::path shot = m_Dir / "application-settings.png";
    int colours = 0;
    for (int attempt = 0; attempt < 50 && colours <= 16; ++attempt)
    {
        Frames(2);
        RunProcess({"/usr/bin/import", "-display", m_Xvfb.Name(), "-window", "VESK Interface", shot.string()}, {},
                   std::chrono::seconds(20));
        colours = CountImageColours(shot);
    }
    EXPECT_GT(colours, 16) << "the window looks blank";
    std::error_code ec;
    fs::create_directories(VESK_TEST_ARTIFACTS_DIR, ec);
    fs::copy_file(shot, fs::path(VESK_TEST_ARTIFACTS_DIR) / "application-settings.png",
                  fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
    (void)app;
}
} // namespace
