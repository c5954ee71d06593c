/*
 * Drives the first-time setup dialog through a headless ImGui harness, clicking and pasting by
 * item id, and then reads the dialog's own fields. The fixture replaces the folder picker and the
 * port probe with fakes, so answers and probe counts are under the test's control. Each drawn
 * frame renders the dialog through its host and asks whether a save happened, which m_Saves
 * counts. The tests cover port correction and probing, saving and closing, folder picking,
 * language rows, copying limits and text wrapping.
 */
#include "ui/FirstTimeSetupDialog.h"

#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "core/PathManager.h"
#include "ui/DialogHost.h"
#include "ui/FileDialogs.h"
#include "ui/ImGuiHarness.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

// Hands out m_Shown by reference, so a test can change it as well as read it.
struct DialogTestAccess
{
    static bool& Shown(Dialog& dialog) { return dialog.m_Shown; }
};

namespace
{
constexpr const char* kPopup = "First Time Setup##SetupDialog";

// Answers every folder request on a thread of its own, as the platform's picker may.
class FakeFileDialogs : public FileDialogs
{
public:
    void ShowOpenFolder(SDL_Window*, const std::string& defaultLocation, Callback callback) override
    {
        locations.push_back(defaultLocation);
        // The answer is copied before the thread starts, and join holds this call until the
        // callback has returned. The callback thus runs on a foreign thread, yet the test needs no
        // waiting of its own.
        std::optional<std::string> answer = next;
        std::thread([callback = std::move(callback), answer] { callback(answer); }).join();
    }
    std::optional<std::string> next;
    std::vector<std::string> locations;
};

class FirstTimeSetupDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        LocalizationManager::RegisterEmbeddedLanguages();
        LocalizationManager::Instance().Initialize("", "");
        LocalizationManager::Instance().SetLanguage("en_US");
        // The fakes go in before the dialog is opened and drawn, so no frame can reach the real
        // picker or probe a real port.
        m_Dialog.SetFileDialogsForTesting(&m_Files);
        m_Dialog.SetPortProbeForTesting([this](int port) {
            // A port's count starts at 0 on first use, so a test can tell one probe from several.
            // Here 8080 is the one port reported as taken.
            ++m_Probes[port];
            return port != 8080;
        });
        m_Host.Register(m_Dialog);
        m_Dialog.Open();
        m_Harness.SetDraw([this] {
            m_Host.Render();
            // Asked on each frame: a save reported twice would raise m_Saves to 2 and show up in
            // the tests.
            if (m_Dialog.TakeSaved())
                ++m_Saves;
        });
        m_Harness.Frames(2);
    }
    void TearDown() override { Logger::Instance().SetConsoleOutputForTesting(true); }

    static ImGuiID Item(const char* label) { return ImGuiHarness::WindowItemId(kPopup, label); }
    void EnableMcp()
    {
        m_Harness.Activate(Item("Enable MCP Server"));
        // A failed ASSERT leaves this helper only; the calling test carries on.
        ASSERT_TRUE(m_Dialog.m_EnableMcpServer);
    }

    ImGuiHarness m_Harness;
    FirstTimeSetupDialog m_Dialog;
    DialogHost m_Host;
    FakeFileDialogs m_Files;
    std::map<int, int> m_Probes;
    int m_Saves = 0;
};

TEST_F(FirstTimeSetupDialogTest, PortEditsFollowTheRangeAndNumberRules)
{
    struct Case
    {
        const char* typed;
        const char* error;
        int port; // m_McpPort afterwards; the port before each case is 5000
        const char* buffer;
    };
    // Out-of-range numbers and unreadable text differ in what they leave behind. "70000" shows
    // 42000 in the buffer but keeps port 5000, while "abc" sets both to 42000. "99999999999" does
    // not fit an int, so it counts as unreadable and not as out of range. A taken port is accepted
    // with a message.
    const Case cases[] = {
        {"6000", "", 6000, "6000"},
        {"0", "Port must be between 1 and 65535", 5000, "42000"},
        {"70000", "Port must be between 1 and 65535", 5000, "42000"},
        {"abc", "Invalid port number", 42000, "42000"},
        {"99999999999", "Invalid port number", 42000, "42000"},
        {"8080", "Port 8080 is in use. Change port.", 8080, "8080"},
    };
    m_Dialog.SetMcpPort(5000);
    EnableMcp();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // The field is left before the port is reset, because ImGui keeps its own copy of the text
        // while a field is being edited and could write it back over the new value.
        m_Harness.Deactivate();
        m_Dialog.SetMcpPort(5000);
        m_Dialog.m_PortError.clear();
        m_Harness.PasteInto(Item("##MCPServerPort"), c.typed);
        EXPECT_EQ(m_Dialog.m_PortError, c.error);
        EXPECT_EQ(m_Dialog.m_McpPort, c.port);
        EXPECT_STREQ(m_Dialog.m_McpPortBuffer, c.buffer);
    }
}

TEST_F(FirstTimeSetupDialogTest, APortInUseIsProbedOnceAndItsMessageComesBack)
{
    EnableMcp();
    m_Harness.PasteInto(Item("##MCPServerPort"), "8080");
    // Ten more frames with the same text must not probe again, or the count below would exceed 1.
    m_Harness.Frames(10);
    EXPECT_EQ(m_Dialog.m_PortError, "Port 8080 is in use. Change port.");
    EXPECT_EQ(m_Probes[8080], 1);

    m_Harness.PasteInto(Item("##MCPServerPort"), "0");
    EXPECT_EQ(m_Dialog.m_PortError, "Port must be between 1 and 65535");
    // Still in the field, 8080 again brings its message back without a new probe.
    ImGui::SetClipboardText("8080");
    // Selecting everything first makes the paste replace the "0" instead of adding to it.
    m_Harness.Chord(ImGuiMod_Ctrl | ImGuiKey_A);
    m_Harness.Chord(ImGuiMod_Ctrl | ImGuiKey_V);
    EXPECT_STREQ(m_Dialog.m_McpPortBuffer, "8080");
    EXPECT_EQ(m_Dialog.m_PortError, "Port 8080 is in use. Change port.");
    EXPECT_EQ(m_Probes[8080], 1);

    // A taken port can still be saved.
    m_Harness.Activate(Item("Save"));
    EXPECT_EQ(m_Saves, 1);
    EXPECT_EQ(m_Dialog.m_McpPort, 8080);
}

TEST_F(FirstTimeSetupDialogTest, SaveReturnsTrueOnceWithTheFieldsAndConvertsThePortOnlyWhenEnabled)
{
    m_Dialog.SetMcpPort(1234);
    // The buffers are written directly, so the values checked after Save can only have come from
    // them. This text would not convert to a port if it were read.
    std::snprintf(m_Dialog.m_McpPortBuffer, sizeof(m_Dialog.m_McpPortBuffer), "not a port");
    std::snprintf(m_Dialog.m_CacheDirBuffer, sizeof(m_Dialog.m_CacheDirBuffer), "/data/cache");
    std::snprintf(m_Dialog.m_FlowsDirBuffer, sizeof(m_Dialog.m_FlowsDirBuffer), "%s", "");
    m_Dialog.m_LogLevelIndex = 3;
    m_Dialog.m_FlowLogModeIndex = 0;
    m_Harness.Activate(Item("Save"));
    EXPECT_EQ(m_Saves, 1);
    EXPECT_FALSE(m_Dialog.IsShown());
    EXPECT_EQ(m_Dialog.m_McpPort, 1234) << "with the server off the port text is not read";
    EXPECT_EQ(m_Dialog.m_CacheDirectory, "/data/cache");
    EXPECT_EQ(m_Dialog.m_FlowsDirectory, "");
    EXPECT_EQ(m_Dialog.m_LogLevel, 3);
    EXPECT_EQ(m_Dialog.m_FlowLogMode, 0);
    // Further frames show that the save is reported once and that the popup stays closed.
    m_Harness.Frames(5);
    EXPECT_EQ(m_Saves, 1);
    EXPECT_FALSE(ImGuiHarness::PopupOpen(kPopup));
}

TEST_F(FirstTimeSetupDialogTest, TheTitleBarCloseHidesTheDialogWithoutSaving)
{
    ASSERT_TRUE(ImGuiHarness::PopupOpen(kPopup));
    DialogTestAccess::Shown(m_Dialog) = false; // what the title-bar button does
    m_Harness.Frames(3);
    EXPECT_EQ(m_Saves, 0);
    EXPECT_FALSE(ImGuiHarness::PopupOpen(kPopup));
}

TEST_F(FirstTimeSetupDialogTest, PickedFoldersLandInTheirFieldNextFrameAndCancelKeepsTheText)
{
    // The offscreen driver gives a window without a display; the hint has to be set before
    // SDL_Init picks its driver.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("setup", 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);

    // Without a window Browse does nothing.
    m_Harness.Activate(Item("Browse##FlowsDir"));
    EXPECT_TRUE(m_Files.locations.empty());

    // The picker starts where the field points; a relative field lies beside the executable.
    PathManager::SetExecutableDirectoryForTesting("/opt/vesk");
    m_Dialog.m_Window = window;
    m_Files.next = "/picked/flows";
    m_Harness.Activate(Item("Browse##FlowsDir"));
    ASSERT_EQ(m_Files.locations.size(), 1u);
    // The field still holds the relative "flows", which is joined to the executable directory set
    // above.
    EXPECT_EQ(m_Files.locations[0], "/opt/vesk/flows");
    EXPECT_STREQ(m_Dialog.m_FlowsDirBuffer, "/picked/flows");

    m_Files.next = std::nullopt; // cancelled
    m_Harness.Activate(Item("Browse##PluginsDir"));
    EXPECT_STREQ(m_Dialog.m_PluginsDirBuffer, "plugins");

    // This path has 601 characters. The field keeps 511 and a terminator, so the slash and 510
    // letters remain.
    m_Files.next = "/" + std::string(600, 'c');
    m_Harness.Activate(Item("Browse##CacheDir"));
    EXPECT_EQ(std::string(m_Dialog.m_CacheDirBuffer), m_Files.next->substr(0, 511));
    // The picker still answers with the long path, which now lands in the flows field; what
    // matters here is the start location it was given.
    m_Harness.Activate(Item("Browse##FlowsDir"));
    EXPECT_EQ(m_Files.locations.back(), "/picked/flows") << "an absolute field is the start as it is";
    // The directory is set for the whole process, so it is cleared for the tests that follow.
    PathManager::SetExecutableDirectoryForTesting("");

    SDL_DestroyWindow(window);
    SDL_Quit();
}

TEST_F(FirstTimeSetupDialogTest, LanguageRowFollowsTheCodeAndAnUnknownCodeIsKept)
{
    m_Dialog.SetLanguage("it_IT");
    m_Harness.Frames(1);
    const auto& languages = LocalizationManager::Instance().GetLanguages();
    // With a single language row 0 would always match, and the check below would prove nothing.
    ASSERT_GT(languages.size(), 1u);
    EXPECT_EQ(languages[static_cast<size_t>(m_Dialog.m_LanguageIndex)].code, "it_IT");

    // An empty code selects the row of the default language.
    m_Dialog.SetLanguage("");
    m_Harness.Frames(1);
    EXPECT_EQ(languages[static_cast<size_t>(m_Dialog.m_LanguageIndex)].code,
              LocalizationManager::Instance().GetDefaultLanguage());

    // An unknown code shows row 0 but stays in m_Language, so drawing the dialog does not replace
    // it.
    m_Dialog.SetLanguage("xx_YY");
    m_Harness.Frames(1);
    EXPECT_EQ(m_Dialog.m_LanguageIndex, 0);
    EXPECT_EQ(m_Dialog.m_Language, "xx_YY");
}

TEST(FirstTimeSetupDialogSetters, CopyAtMost511CharactersAndMapLevelsToRows)
{
    // No fixture is needed: the setters work without an ImGui context or a drawn frame.
    FirstTimeSetupDialog dialog;
    dialog.SetCacheDirectory(std::string(700, 'x'));
    EXPECT_EQ(std::string(dialog.m_CacheDirBuffer), std::string(511, 'x'));
    EXPECT_EQ(dialog.m_CacheDirectory.size(), 700u);
    struct Case
    {
        int level;
        int row;
    };
    // Levels 0 to 3 map to the row of the same number; 7 and -1 fall outside and show row 2.
    // m_LogLevel keeps the number it was given in each case.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{7, 2}, Case{-1, 2}})
    {
        dialog.SetLogLevel(c.level);
        EXPECT_EQ(dialog.m_LogLevelIndex, c.row) << c.level;
        EXPECT_EQ(dialog.m_LogLevel, c.level);
    }
    dialog.SetFlowLogMode(5);
    EXPECT_EQ(dialog.m_FlowLogModeIndex, 1);
    // The setter does not apply the range rule that typed text goes through, so -3 is shown as it
    // is.
    dialog.SetMcpPort(-3);
    EXPECT_STREQ(dialog.m_McpPortBuffer, "-3");
}

TEST_F(FirstTimeSetupDialogTest, ACorrectedPortLosesTheMessageAboutTheTypedTextAndIsProbed)
{
    // Replaces the fixture's probe so that 42000, the value a bad entry is corrected to, is itself
    // taken. Only then does a probe of the corrected value leave a visible message.
    m_Dialog.SetPortProbeForTesting([this](int port) {
        ++m_Probes[port];
        return port != 42000;
    });
    m_Dialog.SetMcpPort(5000);
    EnableMcp();
    struct Case
    {
        const char* typed;
        const char* whileTyping;
    };
    const Case cases[] = {
        {"0", "Port must be between 1 and 65535"},
        {"70000", "Port must be between 1 and 65535"},
        {"abc", "Invalid port number"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        m_Probes.clear();
        m_Harness.PasteInto(Item("##MCPServerPort"), c.typed);
        EXPECT_EQ(m_Dialog.m_PortError, c.whileTyping) << "beside the text being typed";
        // Leaving the field shows the corrected value, which is then probed like any other.
        m_Harness.Deactivate();
        m_Harness.Frames(2);
        EXPECT_STREQ(m_Dialog.m_McpPortBuffer, "42000");
        EXPECT_EQ(m_Dialog.m_McpPort, 42000);
        EXPECT_EQ(m_Dialog.m_PortError, "Port 42000 is in use. Change port.");
        // A free port clears the message and also gives the next case a good starting value.
        m_Harness.PasteInto(Item("##MCPServerPort"), "6000");
        m_Harness.Deactivate();
        EXPECT_EQ(m_Dialog.m_PortError, "");
        EXPECT_EQ(m_Dialog.m_McpPort, 6000);
    }
}

TEST_F(FirstTimeSetupDialogTest, TextsWrapAtTheEdgeOfTheDialogInEveryLanguage)
{
    EnableMcp();
    // A taken port puts the error message on screen, so its text is measured along with the rest.
    m_Harness.PasteInto(Item("##MCPServerPort"), "8080");
    m_Harness.Deactivate();
    for (const char* language : {"en_US", "it_IT"})
    {
        SCOPED_TRACE(language);
        LocalizationManager::Instance().SetLanguage(language);
        // ImGui measures content in one frame and uses the size in a later one, so the new
        // language needs a few frames to settle before it is checked.
        m_Harness.Frames(3);
        ImGuiWindow* dialog = ImGui::FindWindowByName(kPopup);
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(m_Dialog.m_PortError.empty());
        // What the dialog lays out is no wider than the room it has.
        EXPECT_LE(dialog->ContentSizeIdeal.x, dialog->WorkRect.GetWidth() + 1.0f);
    }
    // The language belongs to a shared instance and would otherwise carry over into other tests.
    LocalizationManager::Instance().SetLanguage("en_US");
}
} // namespace
