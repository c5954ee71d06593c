// The real program on a virtual X display chatting with the stand-in OpenAI API: the assistant is
// enabled in vesk.ini with a clear-text key (moved to the secret store as the settings load), a
// flow is created in the Select Flow modal, the "AI Chat" tab is opened with the mouse and a
// message typed and sent with Enter, then two lines pasted from the clipboard and sent. A screenshot of the answered chat is kept as a test artifact.
// The window opens at 1280 x 800 at the display's origin; the coordinates are the editor's layout.
#include "support/ChildProcess.h"
#include "support/FakeOpenAIServer.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/VeskInstall.h"
#include "support/XDesktop.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
constexpr const char* kChatKey = "sk-test-chat-screenshot-4b1d";

} // namespace

TEST(ChatScreenshot, AChatWithTheAssistantOnARealDisplay)
{
    for (const char* tool :
         {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xclip", "/usr/bin/import", "/usr/bin/identify"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/setup-deps.sh";

    FakeOpenAIServer server;
    server.Route("POST", "/chat/completions", [](const FakeOpenAIServer::Request&) {
        const nlohmann::json reply = {
            {"choices",
             {{{"index", 0},
               {"message",
                {{"role", "assistant"},
                 {"content", "Hello! I can run your flows for you: enable them under Settings > OpenAI Settings > "
                             "Workflow Functions, then ask me to run one."}}}}}}};
        return FakeOpenAIServer::Json(reply.dump());
    });

    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
    const std::string display = xvfb.Name();
    ::setenv("DISPLAY", display.c_str(), 1); // for xdotool

    VeskInstall install(std::string("[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n\n[OpenAI]\n"
                                    "Enabled = true\nApiKey = ") +
                        kChatKey + "\nModel = gpt-4o\n");
    ChildProcess vesk;
    const fs::path output = install.Root() / "vesk-output.txt";
    ASSERT_TRUE(vesk.Start({install.Executable().string()},
                           {"DISPLAY=" + display, "SDL_VIDEO_DRIVER=x11", "SDL_RENDER_DRIVER=software",
                            "SDL_FRAMEBUFFER_ACCELERATION=0", "LSAN_OPTIONS=detect_leaks=0",
                            "VESK_OPENAI_API_ROOT=" + server.Root(),
                            // No keyring here: the key goes to the file store under the cache directory.
                            "DBUS_SESSION_BUS_ADDRESS="},
                           -1, output.string()));
    const auto log = [&] { return ReadFileText(output); };

    std::string window;
    ASSERT_TRUE(WaitFor([&] { return !(window = FindWindowByTitle(display, "VESK Interface")).empty(); }, 30s))
        << log();
    ASSERT_TRUE(WaitFor([&] {
        return log().find("Flow selection menu requested") != std::string::npos ||
               log().find("Flow list refreshed") != std::string::npos;
    })) << log();
    std::this_thread::sleep_for(1s);
    const XDesktop desktop(window);

    // The key left vesk.ini for the secret store as the settings loaded.
    const std::string ini = ReadFileText(install.Root() / "vesk.ini");
    EXPECT_EQ(ini.find(kChatKey), std::string::npos) << ini;
    EXPECT_NE(ReadFileText(install.CacheDir() / "secrets.json").find(kChatKey), std::string::npos);

    // A flow, so that the editor and its tabs show.
    desktop.Click(513, 269);
    desktop.Type("chat-flow");
    desktop.Click(513, 229);
    desktop.Type("Chat Flow");
    desktop.Click(632, 296);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(install.FlowsDir() / "chat-flow" / "flow.json"); })) << log();
    std::this_thread::sleep_for(500ms);

    // The "AI Chat" tab, then the input at the bottom of the chat, Enter to send.
    for (int attempt = 0; attempt < 3 && log().find("AI Chat tab activated") == std::string::npos; ++attempt)
    {
        desktop.Click(520, 50);
        WaitFor([&] { return log().find("AI Chat tab activated") != std::string::npos; }, 20s);
    }
    ASSERT_NE(log().find("AI Chat tab activated"), std::string::npos) << log();
    ASSERT_TRUE(WaitFor([&] { return log().find("Tab initialization complete") != std::string::npos; })) << log();
    std::this_thread::sleep_for(500ms);

    for (int attempt = 0; attempt < 3 && log().find("Message processing succeeded") == std::string::npos; ++attempt)
    {
        desktop.Click(800, 515);
        desktop.Type("Hello! What can you do?");
        desktop.Run({"key", "Return"});
        WaitFor([&] { return log().find("Message processing succeeded") != std::string::npos; }, 60s);
    }
    ASSERT_NE(log().find("Message processing succeeded"), std::string::npos) << log();
    std::this_thread::sleep_for(1s);

    // Two lines pasted from the desktop's clipboard with Ctrl+V stay in the input as two lines;
    // only the Enter typed after them sends them. xclip holds the clipboard in the background.
    // SDL reads a clipboard only once it has asked the owner what it offers, a round trip it makes
    // while handling events: on a slow machine the paste can come first and bring nothing, the
    // input stays empty and the Enter sends nothing. The paste is then pressed again, with xclip
    // started again only when it no longer holds the clipboard (SDL takes the clipboard over from
    // an owner that does not answer within a second).
    const std::string pastedText = "first line of reply\nsecond line of reply";
    const fs::path pasted = install.Root() / "pasted.txt";
    {
        std::ofstream(pasted) << pastedText;
    }
    const auto clipboardHoldsThePaste = [&] {
        return RunProcess({"/usr/bin/xclip", "-selection", "clipboard", "-o"}, {}, 60s).out == pastedText;
    };
    const auto sentAfterPaste = [&] { return CountOccurrences(log(), "Message processing succeeded") >= 2; };
    const auto emptySends = [&] { return CountOccurrences(log(), "Message is empty"); };
    for (int attempt = 0; attempt < 10 && !sentAfterPaste(); ++attempt)
    {
        if (!clipboardHoldsThePaste())
        {
            RunProcess(
                {"/bin/sh", "-c", "/usr/bin/xclip -selection clipboard -i \"$0\" >/dev/null 2>&1", pasted.string()}, {},
                60s);
        }
        const size_t emptyBefore = emptySends();
        desktop.Click(800, 515);
        desktop.Chord("ctrl", "a");
        // Pressed and released at once: a V held down on a slow machine repeats, pasting again.
        desktop.Run({"key", "ctrl+v"});
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(CountOccurrences(log(), "Message processing succeeded"), 1u) << "the paste sent the message";
        desktop.Run({"key", "Return"});
        WaitFor([&] { return sentAfterPaste() || emptySends() > emptyBefore; }, 60s);
    }
    ASSERT_TRUE(sentAfterPaste()) << log();

    const fs::path shot = install.Root() / "chat.png";
    RunProcess({"/usr/bin/import", "-display", display, "-window", window, shot.string()}, {}, 60s);
    EXPECT_GT(CountImageColours(shot), 16) << "the window looks blank";
    std::error_code ec;
    fs::create_directories(VESK_TEST_ARTIFACTS_DIR, ec);
    fs::copy_file(shot, fs::path(VESK_TEST_ARTIFACTS_DIR) / "chat.png", fs::copy_options::overwrite_existing, ec);

    vesk.Signal(SIGTERM);
    EXPECT_EQ(vesk.Wait(60s), 0) << log();

    // The request carried the stored key and the chosen model; the message was sent once, without
    // the Enter that sent it.
    std::vector<std::string> sent;
    for (const FakeOpenAIServer::Request& request : server.Requests())
    {
        if (request.path != "/v1/chat/completions")
            continue;
        EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kChatKey);
        const nlohmann::json body = nlohmann::json::parse(request.body);
        EXPECT_EQ(body["model"], "gpt-4o");
        sent.push_back(body["messages"].back()["content"]);
    }
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "Hello! What can you do?");
    EXPECT_EQ(sent[1], "first line of reply\nsecond line of reply");
    EXPECT_EQ(log().find(kChatKey), std::string::npos) << "the key is never logged";
}
