// The real program on a virtual X display, driven with the mouse and the keyboard as a user would:
// create a flow in the Select Flow modal, drop two node types from the palette onto the canvas, link
// them, save with Ctrl+S, then run the saved flow headless. A screenshot of the flow on the canvas is
// kept as a test artifact. The window opens at 1280 x 800 on a display of that size, so it lies at
// the display's origin and the coordinates below are those of the editor's own layout there.
#include "support/ChildProcess.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/VeskInstall.h"
#include "support/XDesktop.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(EditorEndToEnd, AFlowBuiltWithTheMouseIsSavedAndRunsHeadless)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/import", "/usr/bin/identify"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/setup-deps.sh";

    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
    const std::string display = xvfb.Name();
    ::setenv("DISPLAY", display.c_str(), 1); // for xdotool

    VeskInstall install;
    ChildProcess vesk;
    const fs::path output = install.Root() / "vesk-output.txt";
    ASSERT_TRUE(vesk.Start({install.Executable().string()},
                           {"DISPLAY=" + display, "SDL_VIDEO_DRIVER=x11", "SDL_RENDER_DRIVER=software",
                            "SDL_FRAMEBUFFER_ACCELERATION=0", "LSAN_OPTIONS=detect_leaks=0"},
                           -1, output.string()));

    std::string window;
    ASSERT_TRUE(WaitFor([&] { return !(window = FindWindowByTitle(display, "VESK Interface")).empty(); }, 30s))
        << ReadFileText(output);
    // The Select Flow modal shows once the first frames are drawn.
    ASSERT_TRUE(WaitFor([&] {
        return ReadFileText(output).find("Flow selection menu requested") != std::string::npos ||
               ReadFileText(output).find("Flow list refreshed") != std::string::npos;
    }));
    std::this_thread::sleep_for(1s);
    const XDesktop desktop(window);

    // The modal's create form: the id first, then the name, then "Create Flow".
    desktop.Click(513, 269);
    desktop.Type("e2e-flow");
    desktop.Click(513, 229);
    desktop.Type("E2E Flow");
    desktop.Click(632, 296);
    const fs::path flowFile = install.FlowsDir() / "e2e-flow" / "flow.json";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(flowFile); })) << ReadFileText(output);
    std::this_thread::sleep_for(500ms);

    // Each step is repeated (a few times at most) until the editor shows it was done: on a busy
    // machine a frame can miss a quick mouse movement.
    const auto logged = [&](const std::string& line) { return CountOccurrences(ReadFileText(output), line); };
    const auto dropNode = [&](const std::string& filter, int x, int y, int nodeCount) {
        const std::string done = "Total nodes: " + std::to_string(nodeCount);
        for (int attempt = 0; attempt < 3 && logged(done) == 0; ++attempt)
        {
            // The palette filtered to one entry, dragged onto the canvas; the node's corner lands
            // under the mouse.
            desktop.Click(160, 78);
            desktop.Chord("ctrl", "a");
            desktop.Type(filter);
            desktop.Drag(70, 126, x, y);
            WaitFor([&] { return logged(done) > 0; }, 20s);
        }
        return logged(done) > 0;
    };
    ASSERT_TRUE(dropNode("Trigger Flow", 520, 200, 1)) << ReadFileText(output);
    ASSERT_TRUE(dropNode("Success", 900, 260, 2)) << ReadFileText(output);

    // From the Trigger Flow node's execution output to the Success node's execution input, then
    // Ctrl+S on the canvas.
    for (int attempt = 0; attempt < 3 && ReadFileText(flowFile).find("exec_out_Trigger") == std::string::npos;
         ++attempt)
    {
        desktop.Drag(727, 243, 891, 303);
        const size_t saves = logged("Saved flow: e2e-flow");
        desktop.Click(800, 450);
        desktop.Chord("ctrl", "s");
        WaitFor([&] { return logged("Saved flow: e2e-flow") > saves; }, 20s);
    }
    ASSERT_NE(ReadFileText(flowFile).find("exec_out_Trigger"), std::string::npos) << ReadFileText(output);

    const fs::path shot = install.Root() / "editor-flow.png";
    RunProcess({"/usr/bin/import", "-display", display, "-window", window, shot.string()}, {}, 60s);
    EXPECT_GT(CountImageColours(shot), 16) << "the window looks blank";
    std::error_code ec;
    fs::create_directories(VESK_TEST_ARTIFACTS_DIR, ec);
    fs::copy_file(shot, fs::path(VESK_TEST_ARTIFACTS_DIR) / "editor-flow.png", fs::copy_options::overwrite_existing,
                  ec);

    vesk.Signal(SIGTERM);
    EXPECT_EQ(vesk.Wait(60s), 0) << ReadFileText(output);

    const std::string saved = ReadFileText(flowFile);
    EXPECT_NE(saved.find("\"TriggerFlow\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"Success\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"exec_out_Trigger\""), std::string::npos) << saved;

    const ProcessResult run = install.RunHeadless({"--output", "json", "--run-flow", "e2e-flow"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\"success\": true"), std::string::npos) << run.out;
    EXPECT_NE(ReadFileText(flowFile).find("\"triggerType\": \"TriggerFlow\""), std::string::npos);
}

// A value typed into a node on the canvas is what the saved flow runs with: "hello" typed into the
// text box of a String node linked to a Console node, saved with Ctrl+S, printed by a headless run.
TEST(EditorEndToEnd, AValueTypedIntoANodeIsSavedAndPrintedByAHeadlessRun)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/import", "/usr/bin/identify"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/setup-deps.sh";

    VeskInstall install;
    // The flow's nodes stand where the canvas shows them whole at the default window size.
    const fs::path flowFile = install.WriteFlow("hello", R"({"name": "Hello", "version": "1.0",
        "nodes": [{"id": 1, "type": "TriggerFlow", "position": {"x": 40, "y": 40}, "properties": {}},
                  {"id": 2, "type": "String", "position": {"x": 40, "y": 200}, "properties": {}},
                  {"id": 3, "type": "Console", "position": {"x": 420, "y": 60}, "properties": {}}],
        "links": [{"id": 1, "fromNode": 1, "fromPin": "exec_out_Trigger", "toNode": 3, "toPin": "exec_in_In"},
                  {"id": 2, "fromNode": 2, "fromPin": "Output", "toNode": 3, "toPin": "Text"}]})");

    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
    const std::string display = xvfb.Name();
    ::setenv("DISPLAY", display.c_str(), 1); // for xdotool
    ChildProcess vesk;
    const fs::path output = install.Root() / "vesk-output.txt";
    ASSERT_TRUE(vesk.Start({install.Executable().string()},
                           {"DISPLAY=" + display, "SDL_VIDEO_DRIVER=x11", "SDL_RENDER_DRIVER=software",
                            "SDL_FRAMEBUFFER_ACCELERATION=0", "LSAN_OPTIONS=detect_leaks=0"},
                           -1, output.string()));
    std::string window;
    ASSERT_TRUE(WaitFor([&] { return !(window = FindWindowByTitle(display, "VESK Interface")).empty(); }, 30s))
        << ReadFileText(output);
    ASSERT_TRUE(WaitFor([&] { return ReadFileText(output).find("Flow list refreshed") != std::string::npos; }))
        << ReadFileText(output);
    std::this_thread::sleep_for(1s);
    const XDesktop desktop(window);
    const auto logged = [&](const std::string& line) { return CountOccurrences(ReadFileText(output), line); };

    // A double click on the flow's entry in the Select Flow modal opens it.
    for (int attempt = 0; attempt < 3 && logged("Opened flow: hello") == 0; ++attempt)
    {
        desktop.DoubleClick(340, 368);
        WaitFor([&] { return logged("Opened flow: hello") > 0; }, 20s);
    }
    ASSERT_GT(logged("Opened flow: hello"), 0u) << ReadFileText(output);
    std::this_thread::sleep_for(500ms);

    // Into the String node's text box, type, leave the box for the canvas, then Ctrl+S.
    for (int attempt = 0; attempt < 3 && ReadFileText(flowFile).find("\"hello\"") == std::string::npos; ++attempt)
    {
        desktop.Click(537, 390);
        desktop.Chord("ctrl", "a");
        desktop.Type("hello");
        desktop.Click(537, 330);
        const size_t saves = logged("Saved flow: Hello");
        desktop.Click(800, 450);
        desktop.Chord("ctrl", "s");
        WaitFor([&] { return logged("Saved flow: Hello") > saves; }, 20s);
    }
    EXPECT_NE(ReadFileText(flowFile).find("\"text\": \"hello\""), std::string::npos) << ReadFileText(flowFile);

    const fs::path shot = install.Root() / "editor-values.png";
    desktop.Click(537, 330); // the String node selected: the information panel shows its value too
    RunProcess({"/usr/bin/import", "-display", display, "-window", window, shot.string()}, {}, 60s);
    EXPECT_GT(CountImageColours(shot), 16) << "the window looks blank";
    std::error_code ec;
    fs::create_directories(VESK_TEST_ARTIFACTS_DIR, ec);
    fs::copy_file(shot, fs::path(VESK_TEST_ARTIFACTS_DIR) / "editor-values.png", fs::copy_options::overwrite_existing,
                  ec);

    vesk.Signal(SIGTERM);
    EXPECT_EQ(vesk.Wait(60s), 0) << ReadFileText(output);

    const ProcessResult run = install.RunHeadless({"--run-flow", "hello"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("[Console] hello"), std::string::npos) << run.out << run.err;
}
