// Starts the real program on a virtual X display, waits for its window, saves a screenshot and
// checks that something was drawn. Every wait is bounded; the screenshot is kept as a test artifact.
#include "support/ChildProcess.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/VeskInstall.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(EditorScreenshot, FirstStartShowsTheSetupDialogOnARealDisplay)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xwininfo", "/usr/bin/import", "/usr/bin/identify"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/setup-deps.sh";

    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
    const std::string displayName = xvfb.Name();

    VeskInstall install("", false);
    ChildProcess vesk;
    const fs::path output = install.Root() / "vesk-output.txt";
    ASSERT_TRUE(vesk.Start({install.Executable().string()},
                           {"DISPLAY=" + displayName, "SDL_VIDEO_DRIVER=x11", "SDL_RENDER_DRIVER=software",
                            "SDL_FRAMEBUFFER_ACCELERATION=0",
                            // In a sanitizer build: X11 and D-Bus libraries that SDL loads keep
                            // allocations until the process ends, some from libraries already unloaded.
                            "LSAN_OPTIONS=detect_leaks=0"},
                           -1, output.string()));

    bool windowShown = false;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;)
    {
        ProcessResult r =
            RunProcess({"/usr/bin/xwininfo", "-display", displayName, "-name", "VESK Interface"}, {}, 60s);
        if (r.exitCode == 0 && r.out.find("Map State: IsViewable") != std::string::npos)
        {
            windowShown = true;
            break;
        }
        ASSERT_LT(vesk.Wait(0ms), 0) << "the editor ended early:\n" << ReadFileText(output);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(windowShown) << ReadFileText(output);

    // The first frames may not be presented yet: take shots until the dialog shows.
    const fs::path shot = install.Root() / "editor.png";
    int colours = 0;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;)
    {
        RunProcess({"/usr/bin/import", "-display", displayName, "-window", "VESK Interface", shot.string()}, {}, 60s);
        colours = CountImageColours(shot);
        if (colours > 16)
            break;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_GT(colours, 16) << "the window looks blank";

    std::error_code ec;
    fs::create_directories(VESK_TEST_ARTIFACTS_DIR, ec);
    fs::copy_file(shot, fs::path(VESK_TEST_ARTIFACTS_DIR) / "editor-first-start.png",
                  fs::copy_options::overwrite_existing, ec);

    // SDL turns SIGTERM into a quit event: the editor shuts down cleanly.
    vesk.Signal(SIGTERM);
    EXPECT_EQ(vesk.Wait(60s), 0) << ReadFileText(output);
    const std::string log = ReadFileText(output);
    EXPECT_NE(log.find("Configuration missing - showing setup dialog"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(install.Root() / "vesk.ini")) << "the setup was not completed";
    EXPECT_TRUE(fs::exists(install.Root() / "imgui.ini")) << "the layout file lies beside the executable";
}
