// The whole application under SDL's offscreen video driver: real window, renderer and ImGui
// context, a bounded number of loop iterations, events pushed through SDL's queue.
#include "main/VeskAppTestAccess.h"

#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "support/TempDir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;
using Access = VeskAppTestAccess;

// SDL keeps allocations of the libraries it loads until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
constexpr const char* kIni = "[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n";

class VeskAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        Logger::Instance().ClearBuffer();
        ::setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        m_OldDirectory = fs::current_path();
        // Relative directories of the settings lie under the working directory.
        fs::current_path(m_Dir.Path());
        PathManager::SetExecutableDirectoryForTesting(m_Dir.Path().string());
    }

    void TearDown() override
    {
        if (m_App)
        {
            m_App->Shutdown();
            m_App.reset();
        }
        PathManager::SetExecutableDirectoryForTesting("");
        fs::current_path(m_OldDirectory);
        Logger::Instance().Shutdown();
        Logger::Instance().SetConsoleOutputForTesting(true);
    }

    VeskApp& Start(const CommandLineOptions& options = {})
    {
        m_App = std::make_unique<VeskApp>(options);
        m_App->SetIdleRefreshMs(0);
        if (m_Ticks)
            m_App->SetTickSourceForTesting([this] { return m_Ticks; });
        if (!m_App->Initialize())
            throw std::runtime_error(std::string("the application did not start: ") + SDL_GetError());
        return *m_App;
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_App->RunIteration();
    }

    SDL_WindowID MainWindowId() const { return SDL_GetWindowID(m_App->GetWindow()); }

    static void PushWindowEvent(SDL_EventType type, SDL_WindowID window)
    {
        SDL_Event event{};
        event.type = type;
        event.window.windowID = window;
        SDL_PushEvent(&event);
    }

    static void PushQuit()
    {
        SDL_Event event{};
        event.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&event);
    }

    // Activates an item of a window by its label in the next frame, as keyboard navigation would.
    void Activate(const char* window, const char* label)
    {
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        ASSERT_NE(w, nullptr) << window;
        GImGui->NavNextActivateId = ImHashStr(label, 0, w->ID);
        GImGui->NavNextActivateFlags = ImGuiActivateFlags_None;
        Frames(3);
    }

    static bool Logged(const std::string& text) { return Logger::Instance().GetBuffer().find(text) != std::string::npos; }

    TempDir m_Dir;
    fs::path m_OldDirectory;
    std::unique_ptr<VeskApp> m_App;
    uint64_t m_Ticks = 0; // a fixed clock when set
};

TEST_F(VeskAppTest, FirstStartShowsSetupThenWritesVeskIniAndInitialisesOnce)
{
    VeskApp& app = Start();
    Frames(3);
    EXPECT_TRUE(Access::SetupMode(app));
    EXPECT_TRUE(Logged("Configuration missing - showing setup dialog"));
    EXPECT_EQ(Access::InitializeFromConfigCount(app), 0);
    EXPECT_FALSE(fs::exists(m_Dir / "vesk.ini"));
    EXPECT_FALSE(fs::exists(m_Dir / "cache")) << "nothing starts before the setup is saved";
    EXPECT_TRUE(Logged("Loaded favicon from embedded data for window icon"));

    Access::Setup(app).m_DoNotAskOnClose = true;
    Activate("First Time Setup##SetupDialog", "Save");
    Frames(2);
    EXPECT_FALSE(Access::SetupMode(app));
    EXPECT_TRUE(Access::FlowSelectionMode(app));
    EXPECT_EQ(Access::InitializeFromConfigCount(app), 1);
    EXPECT_TRUE(Logged("Setup completed (cache=cache, flows=flows)"));
    EXPECT_TRUE(fs::is_directory(m_Dir / "cache" / "logs"));
    EXPECT_TRUE(fs::is_directory(m_Dir / "flows"));

    ConfigManager saved;
    ASSERT_TRUE(saved.Load("vesk.ini"));
    EXPECT_EQ(saved.m_CacheDirectory, "cache");
    EXPECT_EQ(saved.m_FlowsDirectory, "flows");
    EXPECT_TRUE(saved.m_DoNotAskOnClose);
    Frames(3);
    EXPECT_EQ(Access::InitializeFromConfigCount(app), 1);
}

TEST_F(VeskAppTest, LaterStartsInitialiseFromVeskIniAndGoToFlowSelection)
{
    m_Dir.WriteFile("vesk.ini", std::string(kIni) + "[Localization]\nLanguage = xx_YY\n[Logging]\nLogLevel = warn\n");
    CommandLineOptions options;
    options.logLevel = 3;
    options.cacheDir = (m_Dir / "elsewhere").string(); // an editor ignores the headless directories
    VeskApp& app = Start(options);
    Frames(2);
    EXPECT_FALSE(Access::SetupMode(app));
    EXPECT_TRUE(Access::FlowSelectionMode(app));
    EXPECT_EQ(Access::InitializeFromConfigCount(app), 1);
    EXPECT_EQ(Access::Config(app).m_LogLevel, 3);
    EXPECT_TRUE(Logged("Log level overridden via CLI"));
    EXPECT_EQ(Access::Paths(app).m_CacheDirectory, (m_Dir / "cache").string());
    EXPECT_FALSE(fs::exists(m_Dir / "elsewhere"));
    EXPECT_EQ(LocalizationManager::Instance().GetCurrentLanguage(), "en_US") << "an unknown language falls back";
    EXPECT_STREQ(SDL_GetWindowTitle(app.GetWindow()), "VESK Interface");
    // The layout file lies beside the executable.
    app.Shutdown();
    m_App.reset();
    EXPECT_TRUE(fs::exists(m_Dir / "imgui.ini"));
}

TEST_F(VeskAppTest, CloseRequestsFollowModeSettingsAndWindowState)
{
    enum Mode
    {
        Setup,
        FlowSelection,
        Editor
    };
    struct Case
    {
        const char* what;
        Mode mode;
        bool minimizeOnClose;
        bool doNotAsk;
        bool hidden;
        bool quits;
        bool confirms;
    };
    const Case cases[] = {
        {"setup quits at once", Setup, false, false, false, true, false},
        {"flow selection quits at once", FlowSelection, false, false, false, true, false},
        {"editor asks first", Editor, false, false, false, false, true},
        {"editor without asking", Editor, false, true, false, true, false},
        {"minimise on close, visible", Editor, true, true, false, false, false},
        {"minimise on close, flow selection", FlowSelection, true, false, false, false, false},
        {"minimise on close, hidden", Editor, true, false, true, true, false},
    };
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Access::SetupMode(app) = c.mode == Setup;
        Access::FlowSelectionMode(app) = c.mode == FlowSelection;
        Access::Config(app).m_MinimizeOnClose = c.minimizeOnClose;
        Access::Config(app).m_DoNotAskOnClose = c.doNotAsk;
        Access::ShowCloseConfirm(app) = false;
        Access::ShouldQuit(app) = false;
        if (c.hidden)
            SDL_HideWindow(app.GetWindow());
        else
            SDL_ShowWindow(app.GetWindow());
        Frames(1);

        PushWindowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, MainWindowId());
        Frames(1);
        EXPECT_EQ(app.ShouldQuit(), c.quits);
        EXPECT_EQ(Access::ShowCloseConfirm(app), c.confirms);
    }

    // A close request of another window, or with no window of ours, changes nothing.
    Access::SetupMode(app) = false;
    Access::FlowSelectionMode(app) = true;
    Access::Config(app).m_MinimizeOnClose = false;
    Access::ShouldQuit(app) = false;
    SDL_ShowWindow(app.GetWindow());
    PushWindowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, MainWindowId() + 1000);
    Frames(1);
    EXPECT_FALSE(app.ShouldQuit());
}

TEST_F(VeskAppTest, QuitEventsWaitForTheConfirmationAndRespectMinimiseOnClose)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    Access::FlowSelectionMode(app) = false;

    Access::ShowCloseConfirm(app) = true;
    PushQuit();
    Frames(1);
    EXPECT_FALSE(app.ShouldQuit()) << "ignored while the confirmation is shown";

    Access::ShowCloseConfirm(app) = false;
    Access::Config(app).m_MinimizeOnClose = true;
    PushQuit();
    Frames(1);
    EXPECT_FALSE(app.ShouldQuit()) << "minimise on close keeps a visible window";

    Access::Config(app).m_MinimizeOnClose = false;
    PushQuit();
    Frames(1);
    EXPECT_TRUE(app.ShouldQuit());
}

TEST_F(VeskAppTest, ConfirmationYesWithDoNotAskAgainSavesTheSettingAndQuits)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    Access::FlowSelectionMode(app) = false;

    // The menu's Exit follows the close button's rules.
    Access::Bar(app).m_RequestExit = true;
    Access::HandleMenuRequests(app);
    Access::Bar(app).ClearRequests();
    EXPECT_TRUE(Access::ShowCloseConfirm(app));
    EXPECT_FALSE(app.ShouldQuit());
    Frames(3);

    Activate("Close Application", "Cancel");
    EXPECT_FALSE(Access::ShowCloseConfirm(app));
    EXPECT_FALSE(app.ShouldQuit());

    PushWindowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, MainWindowId());
    Frames(3);
    ASSERT_TRUE(Access::ShowCloseConfirm(app)) << "Cancel lets the confirmation open again";
    Activate("Close Application", "Do not ask again");
    EXPECT_TRUE(Access::CloseDoNotAskAgain(app));
    Activate("Close Application", "Yes");
    EXPECT_TRUE(app.ShouldQuit());
    ConfigManager saved;
    ASSERT_TRUE(saved.Load("vesk.ini"));
    EXPECT_TRUE(saved.m_DoNotAskOnClose);
}

TEST_F(VeskAppTest, EventsOfOtherWindowsDoNotReachTheInterface)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    SDL_Window* other = SDL_CreateWindow("other", 64, 64, 0);
    ASSERT_NE(other, nullptr);
    auto pushKey = [](SDL_WindowID window, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        event.key.windowID = window;
        event.key.key = SDLK_A;
        event.key.scancode = SDL_SCANCODE_A;
        event.key.down = down;
        SDL_PushEvent(&event);
    };
    pushKey(SDL_GetWindowID(other), true);
    Frames(2);
    EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_A));
    pushKey(MainWindowId(), true);
    Frames(2);
    EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_A));
    pushKey(MainWindowId(), false);
    Frames(2);
    SDL_DestroyWindow(other);
    (void)app;
}

TEST_F(VeskAppTest, FirstFrameDeltaCoversTheStartAndLaterDeltasFollowTheClock)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    m_Ticks = 1000;
    VeskApp& app = Start();
    m_Ticks = 1250; // OnStart and everything before the first frame
    Frames(1);
    EXPECT_FLOAT_EQ(Access::DeltaTime(app), 0.25f);
    m_Ticks = 1266;
    Frames(1);
    EXPECT_FLOAT_EQ(Access::DeltaTime(app), 0.016f);
}

TEST_F(VeskAppTest, EditorLayoutStartsFromTheProportionsOfTheDisplay)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    Access::FlowSelectionMode(app) = false;
    Access::ShowFlowManager(app) = false;
    Access::ShowEditor(app) = true;
    Frames(2);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float menu = ImGui::GetFrameHeight();
    ASSERT_EQ(display.x, 1280.0f);
    ASSERT_EQ(display.y, 800.0f);
    EXPECT_FLOAT_EQ(Access::NodeMenuWidth(app), 384.0f);
    EXPECT_FLOAT_EQ(Access::EditorHeight(app), 0.75f * (800.0f - menu));
    EXPECT_FLOAT_EQ(Access::LogHeight(app), 800.0f - menu - Access::EditorHeight(app) - 6.0f);
    if (menu == 19.0f)
    {
        EXPECT_FLOAT_EQ(Access::EditorHeight(app), 585.75f);
        EXPECT_FLOAT_EQ(Access::LogHeight(app), 189.25f);
    }
    ImGuiWindow* log = ImGui::FindWindowByName("Log");
    ASSERT_NE(log, nullptr);
    EXPECT_FLOAT_EQ(log->Pos.x, 390.0f);
    EXPECT_FLOAT_EQ(log->Size.x, 890.0f);
}

TEST_F(VeskAppTest, AnExceptionFromAWindowIsLoggedAndShownAndTheFrameGoesOn)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    Frames(1);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    Access::RenderGuarded(app, "BrokenWindow", [] {
        ImGui::Begin("Broken");
        ImGui::BeginChild("Inner");
        ImGui::PushID("x");
        throw std::runtime_error("drawing failed");
    });
    ImGui::Render();
    ASSERT_EQ(Access::WindowErrors(app).size(), 1u);
    EXPECT_NE(Access::WindowErrors(app)[0].find("drawing failed"), std::string::npos);
    EXPECT_TRUE(Logged("Exception in BrokenWindow.Render(): drawing failed"));
    Frames(2);
    EXPECT_NE(ImGui::FindWindowByName("Error##WindowErrors"), nullptr);
    EXPECT_TRUE(ImGui::FindWindowByName("Error##WindowErrors")->Active);
    EXPECT_FALSE(app.ShouldQuit());
}

TEST_F(VeskAppTest, TrayIconIsCreatedOnceOrReportsWhyNotAndTrayEntriesAct)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    Logger::Instance().ClearBuffer();
    Access::DestroyTrayIcon(app);
    EXPECT_EQ(Logger::Instance().GetBuffer(), "") << "destroying no tray logs nothing";

    Access::CreateTrayIcon(app);
    if (Access::Tray(app))
    {
        Access::CreateTrayIcon(app);
        EXPECT_TRUE(Logged("Tray icon already exists, skipping creation"));
    }
    else
    {
        // No status notifier here: the failure is reported with SDL's reason.
        EXPECT_TRUE(Logged("Failed to create tray icon: "));
    }

    // Restore before any size was stored: the window is shown where it was, and the tray goes.
    int x = 0, y = 0;
    SDL_GetWindowPosition(app.GetWindow(), &x, &y);
    SDL_HideWindow(app.GetWindow());
    Access::TrayRestore(app);
    EXPECT_TRUE(Access::RestoringFromTray(app));
    EXPECT_FALSE(SDL_GetWindowFlags(app.GetWindow()) & SDL_WINDOW_HIDDEN);
    EXPECT_EQ(Access::Tray(app), nullptr);
    int nx = 0, ny = 0;
    SDL_GetWindowPosition(app.GetWindow(), &nx, &ny);
    EXPECT_EQ(nx, x);
    EXPECT_EQ(ny, y);
    PushWindowEvent(SDL_EVENT_WINDOW_RESTORED, MainWindowId());
    Frames(1);
    EXPECT_FALSE(Access::RestoringFromTray(app));

    Access::TrayExit(app);
    EXPECT_TRUE(app.ShouldQuit());
}

TEST_F(VeskAppTest, MinimiseHidesToTheTrayOnlyWhenTheSettingIsOnAndATrayExists)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    PushWindowEvent(SDL_EVENT_WINDOW_MINIMIZED, MainWindowId());
    Frames(1);
    EXPECT_TRUE(Logged("Minimize to taskbar setting is disabled, using normal minimize"));

    Access::Config(app).m_MinimizeToTaskbar = true;
    Logger::Instance().ClearBuffer();
    PushWindowEvent(SDL_EVENT_WINDOW_MINIMIZED, MainWindowId());
    Frames(1);
    EXPECT_TRUE(Logged("Tray icon does not exist, creating it before minimizing to tray"));
    if (Access::Tray(app))
    {
        EXPECT_TRUE(Logged("Window minimized to tray"));
        EXPECT_TRUE(SDL_GetWindowFlags(app.GetWindow()) & SDL_WINDOW_HIDDEN);
    }
    else
    {
        EXPECT_TRUE(Logged("Failed to create tray icon, cannot minimize to tray"));
        EXPECT_FALSE(SDL_GetWindowFlags(app.GetWindow()) & SDL_WINDOW_HIDDEN);
    }

    // The minimise that a restore from the tray causes is ignored once.
    Access::RestoringFromTray(app) = true;
    Logger::Instance().ClearBuffer();
    PushWindowEvent(SDL_EVENT_WINDOW_MINIMIZED, MainWindowId());
    Frames(1);
    EXPECT_TRUE(Logged("Ignoring minimize event during restore from tray"));
    EXPECT_FALSE(Access::RestoringFromTray(app));
}
} // namespace
