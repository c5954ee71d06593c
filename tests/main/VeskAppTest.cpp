// The whole application under SDL's offscreen video driver: real window, renderer and ImGui
// context, a bounded number of loop iterations, events pushed through SDL's queue.
#include "main/VeskAppFixture.h"

#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "core/OpenAIKeySecret.h"
#include "core/PortProbe.h"
#include "support/LoopbackHttp.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <X11/Xlib.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;
using Access = VeskAppTestAccess;

// SDL keeps allocations of the libraries it loads until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace
{
using VeskAppTest = VeskAppFixture;

// Without a vesk.ini the application waits in setup mode and creates no directories. Saving the
// dialog writes the file and runs the initialisation, whose counter must go from 0 to 1 and stay
// there.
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

    // Set in the dialog's values without a click, to show that Save writes more than the two
    // directories.
    Access::Setup(app).m_DoNotAskOnClose = true;
    Activate("First Time Setup##SetupDialog", "Save");
    Frames(2);
    EXPECT_FALSE(Access::SetupMode(app));
    EXPECT_TRUE(Access::FlowSelectionMode(app));
    EXPECT_EQ(Access::InitializeFromConfigCount(app), 1);
    EXPECT_TRUE(Logged("Setup completed (cache=cache, flows=flows)"));
    EXPECT_TRUE(fs::is_directory(m_Dir / "cache" / "logs"));
    EXPECT_TRUE(fs::is_directory(m_Dir / "flows"));

    // A separate ConfigManager reads the file back, so the checks do not rest on the application's
    // memory. The relative path works because SetUp made the temporary directory the working
    // directory.
    ConfigManager saved;
    ASSERT_TRUE(saved.Load("vesk.ini"));
    EXPECT_EQ(saved.m_CacheDirectory, "cache");
    EXPECT_EQ(saved.m_FlowsDirectory, "flows");
    EXPECT_TRUE(saved.m_DoNotAskOnClose);
    // Further frames would reveal an initialisation that repeats after setup has ended.
    Frames(3);
    EXPECT_EQ(Access::InitializeFromConfigCount(app), 1);
}

// The command line's log level wins over the file, while its cache directory is not used by the
// editor.
TEST_F(VeskAppTest, LaterStartsInitialiseFromVeskIniAndGoToFlowSelection)
{
    // The file asks for "warn" and for a language with no catalogue, so both the override and the
    // fallback have something to act on.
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
    // The relative "cache" of the file has become a full path.
    EXPECT_EQ(Access::Paths(app).m_CacheDirectory, (m_Dir / "cache").string());
    EXPECT_FALSE(fs::exists(m_Dir / "elsewhere"));
    EXPECT_EQ(LocalizationManager::Instance().GetCurrentLanguage(), "en_US") << "an unknown language falls back";
    EXPECT_STREQ(SDL_GetWindowTitle(app.GetWindow()), "VESK Interface");
    // The layout file lies beside the executable.
    app.Shutdown();
    // Destroys the object that `app` refers to, so the reference must not be used from here on.
    // TearDown skips an empty m_App.
    m_App.reset();
    EXPECT_TRUE(fs::exists(m_Dir / "imgui.ini"));
}

// SetUp makes the working and the executable directory the same. This test separates them, so a
// path resolved against the wrong one lands in `elsewhere`, which must be empty at the end.
TEST_F(VeskAppTest, RelativeDirectoriesOfTheSettingsLieBesideTheExecutableWhereverItStarts)
{
    TempDir elsewhere;
    fs::current_path(elsewhere.Path());
    // A catalogue under the flows directory is found before the settings are applied, too.
    m_Dir.WriteFile("flows/lang/es_ES.po", "msgid \"\"\nmsgstr \"\"\n\"Language: es_ES\\n\"\n\n"
                                           "msgid \"Save\"\nmsgstr \"Guardar\"\n");

    VeskApp& first = Start();
    Frames(2);
    ASSERT_TRUE(Access::SetupMode(first));
    bool spanish = false;
    for (const LanguageInfo& language : LocalizationManager::Instance().GetLanguages())
        spanish = spanish || language.code == "es_ES";
    EXPECT_TRUE(spanish) << "the setup dialog lists the catalogue of the default flows directory";
    Activate("First Time Setup##SetupDialog", "Save");
    Frames(2);
    EXPECT_EQ(Access::Paths(first).m_CacheDirectory, (m_Dir / "cache").string());
    EXPECT_EQ(Access::Paths(first).m_FlowsDirectory, (m_Dir / "flows").string());
    EXPECT_TRUE(fs::is_directory(m_Dir / "cache" / "logs"));
    EXPECT_TRUE(fs::exists(m_Dir / "vesk.ini"));
    m_App->Shutdown();
    m_App.reset();

    // A path that climbs out with ".." is resolved from the executable's directory too. The
    // temporary directory's own name is part of it, so that tests sharing the parent directory do
    // not meet in one place.
    m_Dir.WriteFile("vesk.ini", "[Paths]\nCacheDirectory = mycache\nFlowsDirectory = ../flows-" +
                                    m_Dir.Path().filename().string() + "\n");
    VeskApp& later = Start();
    Frames(2);
    EXPECT_EQ(Access::Paths(later).m_CacheDirectory, (m_Dir / "mycache").string());
    // The ".." stays in the stored path: the strings are compared without normalising either.
    EXPECT_EQ(Access::Paths(later).m_FlowsDirectory,
              (m_Dir / ("../flows-" + m_Dir.Path().filename().string())).string());
    EXPECT_TRUE(fs::is_directory(m_Dir / "mycache" / "logs"));
    // This directory lies beside m_Dir, not in it, so it is removed by hand.
    fs::remove_all(m_Dir.Path().parent_path() / ("flows-" + m_Dir.Path().filename().string()));
    EXPECT_TRUE(fs::is_empty(elsewhere.Path())) << "nothing lands in the working directory";
}

// Sends the same close request in different states and checks two outcomes, quitting and asking.
// Both are false when the window goes to the background instead.
TEST_F(VeskAppTest, CloseRequestsFollowModeSettingsAndWindowState)
{
    enum Mode
    {
        Setup,
        FlowSelection,
        Editor
    };
    // One row: the state set before the request, then what must follow from it.
    struct Case
    {
        const char* what;
        Mode mode;
        bool minimizeOnClose;
        bool doNotAsk;
        // Whether the window is already hidden when the request comes.
        bool hidden;
        bool quits;
        bool confirms;
    };
    // Order of precedence: with both settings on, a visible editor window minimises and does not
    // quit, so minimising wins over "do not ask". Once the window is hidden the request quits,
    // without asking even though "do not ask" is off.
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
    // The cases share one application, so each round sets the whole state again, including the two
    // flags that the round before may have left on.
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
        // Lets the events of showing or hiding the window pass before the close request is queued.
        Frames(1);

        PushWindowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, MainWindowId());
        Frames(1);
        EXPECT_EQ(app.ShouldQuit(), c.quits);
        EXPECT_EQ(Access::ShowCloseConfirm(app), c.confirms);
    }

    // A close request of another window, or with no window of ours, changes nothing.
    Access::SetupMode(app) = false;
    // Flow selection quits at once on a request to the main window, as the table shows, so a
    // handler that ignored the window id would be caught here.
    Access::FlowSelectionMode(app) = true;
    Access::Config(app).m_MinimizeOnClose = false;
    Access::ShouldQuit(app) = false;
    SDL_ShowWindow(app.GetWindow());
    // An id that belongs to neither the main window nor another one opened by this test.
    PushWindowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, MainWindowId() + 1000);
    Frames(1);
    EXPECT_FALSE(app.ShouldQuit());
}

// SDL turns SIGTERM (as a session's end sends it) into its quit event: that ends the program in
// every state, as a confirmed close does.
TEST_F(VeskAppTest, AQuitFromOutsideEndsTheProgramWhateverIsShown)
{
    struct Case
    {
        const char* what;
        bool setup;
        bool confirmation;
        bool minimizeOnClose;
    };
    // The first two rows are states in which closing the window would not end the program; the
    // quit event must end it there too.
    const Case cases[] = {
        {"the close confirmation is shown", false, true, false},
        {"minimise on close, visible window", false, false, true},
        {"setup", true, false, false},
        {"editor", false, false, false},
    };
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    ShowEditorTabs(app);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Access::SetupMode(app) = c.setup;
        Access::ShowCloseConfirm(app) = c.confirmation;
        Access::Config(app).m_MinimizeOnClose = c.minimizeOnClose;
        // Clears the quit of the previous case, since the same application goes on.
        Access::ShouldQuit(app) = false;
        Frames(2);
        // Must come after Start(): SDL installs its signal handler when it is initialised, and
        // without one SIGTERM would end the test process. The event follows when the next frame
        // polls SDL.
        ASSERT_EQ(::raise(SIGTERM), 0);
        Frames(1);
        EXPECT_TRUE(app.ShouldQuit());
    }
}

// The close button of a real window (the window manager's WM_DELETE_WINDOW on X11) asks first in
// the editor, and SDL adds no quit event of its own for the last window.
TEST_F(VeskAppTest, TheCloseButtonOfARealWindowAsksInsteadOfQuitting)
{
    // The display and the environment variables must be ready before Start(), because SDL picks
    // its video and render drivers when it starts. They replace the offscreen driver chosen by
    // SetUp.
    ASSERT_TRUE(m_Xvfb.Start()) << "Xvfb did not start: run scripts/setup-deps.sh";
    ::setenv("SDL_VIDEO_DRIVER", "x11", 1);
    // SDL's own software renderer: Mesa's GL emulation starts threads ThreadSanitizer cannot see into.
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("DISPLAY", m_Xvfb.Name().c_str(), 1);
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    ShowEditorTabs(app);

    // SDL's property holds the X11 window number; 0 is the default when there is none, which the
    // check below rejects.
    const auto window = static_cast<Window>(
        SDL_GetNumberProperty(SDL_GetWindowProperties(app.GetWindow()), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    ASSERT_NE(window, 0u);
    // A second connection to the server plays the window manager. Atoms belong to the server and
    // not to a connection, so SDL sees the same values.
    Display* display = XOpenDisplay(m_Xvfb.Name().c_str());
    ASSERT_NE(display, nullptr);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    // XSendEvent puts the request in a local buffer; this sends it.
    XFlush(display);
    XCloseDisplay(display);

    // The message travels through the X server, so the number of frames until it arrives is not
    // fixed.
    EXPECT_TRUE(FramesUntil([&] { return Access::ShowCloseConfirm(app); }));
    // Gives a quit event that came after the close request time to show itself.
    Frames(5);
    EXPECT_FALSE(app.ShouldQuit());
}

// Goes through the confirmation twice, cancelled and then accepted, and reads the setting from
// disk at the end.
TEST_F(VeskAppTest, ConfirmationYesWithDoNotAskAgainSavesTheSettingAndQuits)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    Access::FlowSelectionMode(app) = false;

    // The menu's Exit follows the close button's rules.
    Access::Post(app, CommandId::Exit);
    // Runs the posted command outside a frame, so the flags can be checked before anything is
    // drawn.
    Access::RunCommands(app);
    EXPECT_TRUE(Access::ShowCloseConfirm(app));
    EXPECT_FALSE(app.ShouldQuit());
    // The confirmation must have been drawn before Activate can find its window.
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
    // Read from the file, as the next start would read it.
    ConfigManager saved;
    ASSERT_TRUE(saved.Load("vesk.ini"));
    EXPECT_TRUE(saved.m_DoNotAskOnClose);
}

// Sends the same key to a second window and then to the main one. The second half shows that the
// event itself is well formed, so its absence in the first half comes from the window id.
TEST_F(VeskAppTest, EventsOfOtherWindowsDoNotReachTheInterface)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    SDL_Window* other = SDL_CreateWindow("other", 64, 64, 0);
    ASSERT_NE(other, nullptr);
    // The fixture's Key addresses the main window; this one takes the window as a parameter.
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
    // Must be set before Start(): the fixture installs the fixed clock when the value is not zero.
    // The ticks are milliseconds.
    m_Ticks = 1000;
    VeskApp& app = Start();
    // 1250 - 1000 = 250 ms, so the first delta is 0.25 s and not zero.
    m_Ticks = 1250; // OnStart and everything before the first frame
    Frames(1);
    EXPECT_FLOAT_EQ(Access::DeltaTime(app), 0.25f);
    // 1266 - 1250 = 16 ms, counted from the previous frame and no longer from the start.
    m_Ticks = 1266;
    Frames(1);
    EXPECT_FLOAT_EQ(Access::DeltaTime(app), 0.016f);
}

// The sizes are derived from a display of 1280 x 800, which is asserted first because the numbers
// below depend on it.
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
    // 0.3 x 1280 = 384.
    EXPECT_FLOAT_EQ(Access::NodeMenuWidth(app), 384.0f);
    EXPECT_FLOAT_EQ(Access::EditorHeight(app), 0.75f * (800.0f - menu));
    // The log takes what the menu bar, the editor and the 6 pixel splitter leave.
    EXPECT_FLOAT_EQ(Access::LogHeight(app), 800.0f - menu - Access::EditorHeight(app) - 6.0f);
    // The bar's height follows from the font, so the fixed numbers hold for 19 pixels: 0.75 x 781
    // = 585.75, and 800 - 19 - 585.75 - 6 = 189.25.
    if (menu == 19.0f)
    {
        EXPECT_FLOAT_EQ(Access::EditorHeight(app), 585.75f);
        EXPECT_FLOAT_EQ(Access::LogHeight(app), 189.25f);
    }
    ImGuiWindow* log = ImGui::FindWindowByName("Log");
    ASSERT_NE(log, nullptr);
    // The log begins after the node menu and its splitter, 384 + 6 = 390, and fills the remaining
    // 1280 - 390 = 890.
    EXPECT_FLOAT_EQ(log->Pos.x, 390.0f);
    EXPECT_FLOAT_EQ(log->Size.x, 890.0f);
}

TEST_F(VeskAppTest, AnExceptionFromAWindowIsLoggedAndShownAndTheFrameGoesOn)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    Frames(1);
    // The test opens a frame of its own, because the guarded call draws and needs one. Dear ImGui
    // requires a positive time step for it.
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    // Throws with a window, a child window and an id still open. The guard has to close them
    // again, or the frame could not end in order.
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
    // The error window belongs to the application's own frames, so it appears after the broken
    // one.
    Frames(2);
    EXPECT_NE(ImGui::FindWindowByName("Error##WindowErrors"), nullptr);
    EXPECT_TRUE(ImGui::FindWindowByName("Error##WindowErrors")->Active);
    EXPECT_FALSE(app.ShouldQuit());
}

// Focus is taken when the error window appears. Taking it again in later frames would close any
// menu the user opens meanwhile.
TEST_F(VeskAppTest, TheErrorWindowTakesFocusWhenItOpensAndThenLeavesItToTheUser)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    ShowEditorTabs(app);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    // Makes one error inside a frame run by the test; the application's next frames show it.
    Access::RenderGuarded(app, "BrokenWindow", [] { throw std::runtime_error("drawing failed"); });
    ImGui::Render();
    Frames(2);
    ImGuiWindow* errors = ImGui::FindWindowByName("Error##WindowErrors");
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(GImGui->NavWindow, errors);

    // A menu opened while the error is shown stays open.
    ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    ASSERT_NE(bar, nullptr);
    // The item's id is built as Dear ImGui builds it: the bar window, then its "##MenuBar" scope,
    // then the label.
    GImGui->NavNextActivateId = ImHashStr("File", 0, ImHashStr("##MenuBar", 0, bar->ID));
    GImGui->NavNextActivateFlags = ImGuiActivateFlags_None;
    Frames(2);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty()) << "the File menu did not open";
    // Several frames, so that a window grabbing the focus again would have closed the popup by
    // now.
    Frames(5);
    EXPECT_FALSE(GImGui->OpenPopupStack.empty()) << "the error window closed the menu";
    // The error is still listed, so the menu did not stay open merely because the error window had
    // gone.
    EXPECT_EQ(Access::WindowErrors(app).size(), 1u);
}

TEST_F(VeskAppTest, TrayIconIsCreatedOnceOrReportsWhyNotAndTrayEntriesAct)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    // Drops the start's messages, so that the empty buffer below speaks for this call alone.
    Logger::Instance().ClearBuffer();
    Access::DestroyTrayIcon(app);
    EXPECT_EQ(Logger::Instance().GetBuffer(), "") << "destroying no tray logs nothing";

    Access::CreateTrayIcon(app);
    // Whether a tray can be made depends on the desktop the test runs on; both outcomes are
    // checked.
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
    // Kept for comparison: a restore with no stored geometry must not move the window.
    SDL_GetWindowPosition(app.GetWindow(), &x, &y);
    SDL_HideWindow(app.GetWindow());
    // Sets a flag that lasts until the window's restored event, so that events caused by the
    // restore can be told from the user's.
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

    // The flag is checked with no frame in between, so the tray entry sets it itself.
    Access::TrayExit(app);
    EXPECT_TRUE(app.ShouldQuit());
}

// The minimise events are pushed into the queue, so the test looks at the handler's decision and
// not at what a window manager does.
TEST_F(VeskAppTest, MinimiseHidesToTheTrayOnlyWhenTheSettingIsOnAndATrayExists)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    PushWindowEvent(SDL_EVENT_WINDOW_MINIMIZED, MainWindowId());
    Frames(1);
    EXPECT_TRUE(Logged("Minimize to taskbar setting is disabled, using normal minimize"));

    Access::Config(app).m_MinimizeToTaskbar = true;
    // Empties the log, so that the checks below match lines of this event only.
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
        // With no tray icon there would be nothing to bring a hidden window back, so it must stay
        // visible.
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

// Compares the strips with the panel sizes before and after dragging, and checks that a drag just
// beyond a strip belongs to the panel there.
TEST_F(VeskAppTest, SplittersAreSixPixelsBetweenThePanelsAndOnlyTheirOwnStripMovesThem)
{
    m_Dir.WriteFile("vesk.ini", kIni);
    VeskApp& app = Start();
    ShowEditorTabs(app);
    const float menu = ImGui::GetFrameHeight();

    struct Case
    {
        const char* splitter;
        ImVec2 axis;              // the direction the splitter moves in
        // A pointer to an accessor that returns a reference, so each call reads the current size.
        float& (*size)(VeskApp&); // the panel size it changes
        const char* panel;        // the panel on the far side of the strip
    };
    const Case cases[] = {
        {"##SplitterH", ImVec2(1, 0), &Access::NodeMenuWidth, "Node Editor"},
        {"##SplitterV", ImVec2(0, 1), &Access::EditorHeight, "Log"},
    };
    // Computes the expected strips from the current sizes, so it can be run again after each drag.
    auto checkLayout = [&] {
        const float right = Access::NodeMenuWidth(app) + 6.0f;
        // In the order of `cases`, as both are read with the same index. The first strip runs from
        // the menu bar to the bottom; the second starts at the first one's right edge.
        const ImRect expected[] = {
            ImRect(Access::NodeMenuWidth(app), menu, right, 800.0f),
            ImRect(right, menu + Access::EditorHeight(app), 1280.0f, menu + Access::EditorHeight(app) + 6.0f),
        };
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(cases[i].splitter);
            ImGuiWindow* splitter = ImGui::FindWindowByName(cases[i].splitter);
            ASSERT_NE(splitter, nullptr);
            // Dear ImGui places windows on whole pixels.
            EXPECT_NEAR(splitter->Rect().Min.x, expected[i].Min.x, 1.0f);
            EXPECT_NEAR(splitter->Rect().Min.y, expected[i].Min.y, 1.0f);
            EXPECT_NEAR(splitter->Rect().Max.x, expected[i].Max.x, 1.0f);
            EXPECT_NEAR(splitter->Rect().Max.y, expected[i].Max.y, 1.0f);
            for (const char* panel : {"Node Editor", "Log"})
            {
                // Clipping against a panel that does not touch the strip gives a rectangle of no
                // width or height, and so does one that only shares an edge.
                ImRect overlap = splitter->Rect();
                overlap.ClipWithFull(ImGui::FindWindowByName(panel)->Rect());
                EXPECT_TRUE(overlap.GetWidth() <= 0.0f || overlap.GetHeight() <= 0.0f) << "over " << panel;
            }
        }
    };
    checkLayout();

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.splitter);
        ImGuiWindow* splitter = ImGui::FindWindowByName(c.splitter);
        ASSERT_NE(splitter, nullptr);
        const float before = c.size(app);
        const ImVec2 centre = splitter->Rect().GetCenter();
        // Four steps of 10 pixels along the splitter's axis: the node menu goes from 384 to 424.
        Drag(centre, ImVec2(c.axis.x * 40.0f, c.axis.y * 40.0f));
        EXPECT_FLOAT_EQ(c.size(app), before + 40.0f) << "a drag on the strip moves it";
        checkLayout();

        // 20 pixels past the start of the strip lies inside the next panel: a drag there is the
        // panel's, even after the strip was last clicked.
        const float moved = c.size(app);
        // The strip is 6 pixels wide, so this point lies 14 pixels beyond it. The position is read
        // after the drag, from where the strip is now.
        const ImVec2 inside(c.axis.x ? splitter->Pos.x + 20.0f : centre.x,
                            c.axis.y ? splitter->Pos.y + 20.0f : centre.y);
        MouseTo(inside);
        ASSERT_NE(GImGui->HoveredWindow, nullptr);
        EXPECT_STREQ(GImGui->HoveredWindow->Name, c.panel);
        Drag(inside, ImVec2(c.axis.x * 40.0f, c.axis.y * 40.0f));
        // Unchanged, although the mouse made the same movement as before.
        EXPECT_FLOAT_EQ(c.size(app), moved);
    }
}

// With the MCP server enabled in vesk.ini the editor answers MCP clients while it runs; the open
// flow is what trigger_workflow runs and what the cron scheduler times, until it is closed.
TEST_F(VeskAppTest, TheEnabledMcpServerAndTheOpenFlowsSchedulesLiveWithTheEditor)
{
    // The port is found first, since it has to be in vesk.ini when the application starts.
    const int port = FreeLoopbackPort();
    m_Dir.WriteFile("vesk.ini",
                    std::string(kIni) + "[MCP]\nEnableServer = true\nPort = " + std::to_string(port) + "\n");
    VeskApp& app = Start();
    Frames(1);
    ASSERT_EQ(Access::Mcp(app).GetStatusText(), "Running");
    const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"trigger_workflow"}})";
    // No frame runs while the request waits, so the server answers without the help of the main
    // loop. With no flow open the tool reports an error.
    EXPECT_NE(PostOnce(port, "/mcp", call).body.find("Error: No active workflow"), std::string::npos);

    auto flow = std::make_shared<Flow>();
    flow->name = "opened";
    flow->directory = (m_Dir / "flows" / "opened").string();
    fs::create_directories(flow->directory);
    // One node for the MCP trigger and one for the scheduler. The cron expression means midnight
    // on 1 January, so the event is counted but hardly comes due during the test.
    flow->AddNode({1, "MCPTriggered", 0, 0, {}});
    flow->AddNode({2, "CronEvent", 0, 0, {{"CronExpression", "0 0 0 1 1 *"}}});
    Access::SetCurrentFlow(app, flow);
    EXPECT_EQ(Access::Cron(app).EventCount(), 1u);
    EXPECT_NE(PostOnce(port, "/mcp", call).body.find("Successfully triggered workflow: opened"), std::string::npos);

    Access::SetCurrentFlow(app, nullptr);
    EXPECT_EQ(Access::Cron(app).EventCount(), 0u);
    // Only the test's own pointer remains: the editor, the scheduler and the run triggered above
    // have let go of the flow.
    EXPECT_EQ(flow.use_count(), 1) << "the closed flow is still held";

    // The application is stopped but not yet destroyed, so its server can still be asked for its
    // status. TearDown calls Shutdown() a second time.
    app.Shutdown();
    EXPECT_EQ(Access::Mcp(app).GetStatusText(), "Stopped");
    EXPECT_TRUE(IsTcpPortAvailable(port));
}
// The "openai" platform is active, the assistant waits for its settings, and a key written into
// vesk.ini in clear text is moved to the secret store as the settings are read.
TEST_F(VeskAppTest, TheAssistantStartsWithTheEditorAndAClearTextKeyLeavesVeskIni)
{
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The key must be in the file before the start, as it is moved while the settings are read.
    m_Dir.WriteFile("vesk.ini", std::string(kIni) + "[OpenAI]\nEnabled = true\nApiKey = sk-typed-into-the-file\n");
    VeskApp& app = Start();
    Frames(1);
    EXPECT_EQ(Access::Platforms(app).GetActivePlatform(), "openai");
    EXPECT_EQ(Access::Platforms(app).GetPlatformInfo("openai").displayName, "OpenAI");
    // The saved settings, applied by the settings dialog, start the assistant with the stored key.
    EXPECT_NE(Access::Assistant(app).GetStatus(), OpenAIStatus::Disabled);
    ASSERT_NE(Access::Secrets(app), nullptr);
    // The stored value must match the typed one exactly, since the file no longer has it.
    EXPECT_EQ(Access::Secrets(app)->Get(kOpenAIApiKeySecretName).value_or(""), "sk-typed-into-the-file");
    // Two checks on the rewritten file: the key is gone and the other setting of its section is
    // kept.
    const std::string ini = ReadFileText(m_Dir / "vesk.ini");
    EXPECT_EQ(ini.find("sk-typed-into-the-file"), std::string::npos);
    EXPECT_NE(ini.find("Enabled = true"), std::string::npos);

    // Started with a key, the assistant is stopped with the editor and its conversations are saved.
    OpenAIManager& assistant = Access::Assistant(app);
    assistant.SetApiKey("sk-typed-into-the-file");
    assistant.SetEnabled(true);
    // The returned id names the conversation's file, which is looked for after the shutdown.
    const std::string id = assistant.CreateConversation("kept");
    app.Shutdown();
    // `assistant` refers into the application, which stays in place until TearDown, so it can be
    // read after Shutdown().
    EXPECT_EQ(assistant.GetStatus(), OpenAIStatus::Disabled);
    EXPECT_TRUE(fs::exists(m_Dir / "flows" / "openai_sessions" / (id + ".json")));
    // Covers the whole life of the application, from reading the file to the shutdown.
    EXPECT_EQ(Logger::Instance().GetBuffer().find("sk-typed-into-the-file"), std::string::npos);
}

// The editor loads the example plugin from its plugins directory, and an MCP client runs the
// example flow that uses the plugin's node, in the editor's process.
TEST_F(VeskAppTest, McpToolRunsTheExamplePluginFlowInTheEditor)
{
    // Works on copies in the temporary directory, because the run writes into the flow's file.
    // Plugins and flows must be there before Start(), which loads the plugin.
    fs::copy(VESK_EXAMPLE_PLUGINS_DIR, m_Dir / "plugins", fs::copy_options::recursive);
    fs::create_directories(m_Dir / "flows");
    fs::copy(fs::path(VESK_EXAMPLE_FLOWS_DIR) / "plugin-greeting", m_Dir / "flows" / "plugin-greeting",
             fs::copy_options::recursive);
    const int port = FreeLoopbackPort();
    m_Dir.WriteFile("vesk.ini",
                    std::string(kIni) + "[MCP]\nEnableServer = true\nPort = " + std::to_string(port) + "\n");
    Start();
    Frames(1);
    ASSERT_TRUE(Logged("[Plugin:greeter] greeter loaded"));

    const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)"
                             R"({"name":"trigger_workflow_by_id","arguments":{"workflow_id":"plugin-greeting"}}})";
    // The file is read right after the reply, so the run must have finished and saved its outputs
    // by the time the tool answers.
    const HttpReply reply = PostOnce(port, "/mcp", call);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find("\"isError\":false"), std::string::npos) << reply.body;
    // The run saved the plugin node's outputs with its history.
    const std::string saved = ReadFileText(m_Dir / "flows" / "plugin-greeting" / "flow.json");
    EXPECT_NE(saved.find("\"Greeting\": \"Hello, MCP client!\""), std::string::npos) << saved;
    // "Hello, MCP client!" has 18 characters; the number is saved as text.
    EXPECT_NE(saved.find("\"Length\": \"18\""), std::string::npos) << saved;
}
} // namespace
