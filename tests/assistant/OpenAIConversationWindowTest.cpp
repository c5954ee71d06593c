/*
 * Drives the chat window frame by frame through a headless Dear ImGui harness, against a real
 * conversation manager whose chat replies are scripted. Typed keys and clicked items go in through
 * the harness, and the results are read from the window's tabs, the manager's conversations, the
 * saved tab file, the log and the text drawn. Tests that need an answer script the replies, start
 * the manager and run frames until the tab stops sending. Others use a manager that is enabled but
 * has failed to start, which still shows tabs. Save dialogs are replaced by one that answers at
 * once from another thread, and the window does the writing in a later frame.
 */
#include "assistant/OpenAIConversationWindow.h"

#include "AssistantFixture.h"
#include "assistant/ConversationStore.h"
#include "assistant/TabStateFile.h"
#include "core/AtomicFile.h"
#include "core/LocalizationManager.h"
#include "core/Utf8Text.h"
#include "support/FifoHangGuard.h"
#include "ui/DrawnText.h"
#include "ui/FileDialogs.h"
#include "ui/ImGuiHarness.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

// Hands out references to the window's own members rather than copies, so a test can change the
// state as well as read it. References into the tab vector stop being valid when a tab is opened
// or closed.
struct ConversationWindowTestAccess
{
    static std::vector<ConversationTab>& Tabs(OpenAIConversationWindow& w) { return w.m_Tabs; }
    static int& Active(OpenAIConversationWindow& w) { return w.m_ActiveTabIndex; }
    static std::set<std::string>& Closed(OpenAIConversationWindow& w) { return w.m_ClosedConversationIds; }
    static bool& ShowExport(OpenAIConversationWindow& w) { return w.m_ShowExportDialog; }
};

namespace
{
using Access = ConversationWindowTestAccess;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a comparison
// with the expected text fails instead of the test stopping here.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Answers every save dialog on a thread of its own, as the platform's dialog may, after the test
// says where.
class AnsweringFileDialogs : public FileDialogs
{
public:
    void ShowSaveFile(SDL_Window*, const std::vector<Filter>& filters, const std::string& defaultLocation,
                      SaveCallback callback) override
    {
        shownFilters = filters;
        proposed = defaultLocation;
        std::optional<std::string> answer = next;
        int filter = nextFilter;
        // Joining at once means the callback has finished when this returns, so tests need no
        // waiting, yet it still ran off the UI thread. The answer and filter are copied first, so
        // the thread does not touch this object's members.
        std::thread([callback = std::move(callback), answer, filter] { callback(answer, filter); }).join();
    }
    // What the user picks: a path, an empty path, or no value for a cancelled dialog. It stays in
    // force for later dialogs until a test changes it.
    std::optional<std::string> next;
    // Handed to the callback as it is. The default of -1 is no valid index into the filters.
    int nextFilter = -1;
    std::vector<Filter> shownFilters;
    std::string proposed;
};

class ConversationWindowTest : public AssistantFixture
{
protected:
    // Tests find items by their English labels and compare English titles such as "New Chat", so
    // the language is set before any frame runs. The drawing function opens the host window under
    // the name "Chat", which Item relies on to compute ids.
    ConversationWindowTest()
    {
        LocalizationManager::RegisterEmbeddedLanguages();
        LocalizationManager::Instance().Initialize("", "");
        LocalizationManager::Instance().SetLanguage("en_US");
        window.SetOpenAIManager(&manager);
        // Only an address that is not null. The dialog used here ignores the window it is given,
        // and nothing may treat this integer as a real SDL window.
        window.SetWindow(reinterpret_cast<SDL_Window*>(&fakeSdlWindow));
        window.SetFileDialogsForTesting(&dialogs);
        ui.SetDraw([this] {
            // A fixed place and size give every run the same layout, on which the rows in view and
            // the wrapping depend.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 700));
            ImGui::Begin("Chat");
            window.Render();
            ImGui::End();
        });
    }

    // Started, but its client cannot be made: the window shows its tabs, the assistant answers
    // nothing.
    void StartFailing()
    {
        manager.SetApiRoot("http://example.invalid/v1");
        manager.SetApiKey(kKey);
        manager.SetEnabled(true);
        // The error status arrives some time after enabling, so the helper waits for it. A failed
        // assertion in here leaves only the helper, and the calling test goes on.
        ASSERT_TRUE(WaitFor([&] { return manager.GetStatus() == OpenAIStatus::Error; }));
    }

    fs::path TabsFile() { return fs::path(manager.GetSessionsDirectory()) / "tabs.json"; }

    std::vector<std::string> TabIds()
    {
        std::vector<std::string> ids;
        for (const ConversationTab& tab : Access::Tabs(window))
            ids.push_back(tab.conversationId);
        return ids;
    }

    // Uses at, so an active index that has gone out of range throws instead of reading past the
    // tabs.
    ConversationTab& ActiveTab() { return Access::Tabs(window).at(static_cast<size_t>(Access::Active(window))); }

    static ImGuiID Item(const char* label) { return ImGuiHarness::WindowItemId("Chat", label); }

    // Runs frames on the real clock until the condition holds.
    bool FramesUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            ui.Frames(1);
            // The pause gives the threads that fetch replies time to run between frames. The
            // condition is tested before the first frame, so one that already holds costs no frame
            // at all.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    int fakeSdlWindow = 0;
    // The dialogs and the harness are declared before the window, so they are destroyed after it
    // and outlive the pointers and the drawing context it uses.
    AnsweringFileDialogs dialogs;
    ImGuiHarness ui;
    OpenAIConversationWindow window;
};

TEST_F(ConversationWindowTest, TheFacesFollowTheManagerAndTheFirstFrameOpensOneTab)
{
    // A window without a manager must get through its frames too. Nothing is compared, since
    // returning from Render is the whole check.
    OpenAIConversationWindow unwired;
    ui.SetDraw([&] {
        ImGui::Begin("Chat");
        unwired.Render();
        ImGui::End();
    });
    ui.Frames(2);

    // Disabled: nothing is read or created.
    ui.SetDraw([this] {
        ImGui::Begin("Chat");
        window.Render();
        ImGui::End();
    });
    ui.Frames(2);
    EXPECT_TRUE(Access::Tabs(window).empty());
    EXPECT_TRUE(manager.GetConversationIds().empty());
    EXPECT_FALSE(fs::exists(TabsFile()));

    // Enabled but not started (no key): its conversations are not loaded, so no tab is restored
    // or created yet.
    manager.SetEnabled(true);
    ui.Frames(2);
    EXPECT_TRUE(Access::Tabs(window).empty());
    EXPECT_TRUE(manager.GetConversationIds().empty());
    // Turned off again because StartFailing sets the address and the key first and then enables
    // the manager.
    manager.SetEnabled(false);

    StartFailing();
    ui.Frames(2);
    ASSERT_EQ(Access::Tabs(window).size(), 1u);
    EXPECT_EQ(ActiveTab().title, "New Chat");
    EXPECT_TRUE(ActiveTab().isActive);
    // The ids match in both directions: the new tab has a conversation in the manager, and no
    // second one was created on the later frame.
    EXPECT_EQ(manager.GetConversationIds(), TabIds());
    // The tab file is already there after the first frames, without an explicit save.
    const TabStateFile::Contents saved = TabStateFile::Parse(ReadText(TabsFile()));
    ASSERT_EQ(saved.tabs.size(), 1u);
    EXPECT_EQ(saved.tabs[0].conversationId, TabIds()[0]);
}

TEST_F(ConversationWindowTest, ClosingAndActivatingTabs)
{
    StartFailing();
    struct Case
    {
        const char* name;
        // Both active and close are indexes before closing, while activeAfter counts in the
        // shortened list.
        int active;
        int close;
        std::vector<int> remaining; // indexes into the four tabs opened
        int activeAfter;
    };
    // Closing a tab left of the active one moves the active index down so that the same tab stays
    // active: with 2 active and 0 closed, the tab moves to index 1. Closing to the right leaves
    // the index alone. Closing the active tab gives its place to the next one, or to the one
    // before it if it was last. An index outside the list changes nothing.
    const Case cases[] = {
        {"the active last tab", 3, 3, {0, 1, 2}, 2},           {"a tab left of the active one", 2, 0, {1, 2, 3}, 1},
        {"a tab right of the active one", 1, 2, {0, 1, 3}, 1}, {"the active middle tab", 1, 1, {0, 2, 3}, 1},
        {"an index past the end", 1, 4, {0, 1, 2, 3}, 1},      {"a negative index", 1, -1, {0, 1, 2, 3}, 1},
    };
    for (const Case& c : cases)
    {
        // Every case gets a window of its own on the shared manager, so earlier cases leave
        // conversations in the manager but no tabs here. The tabs are opened by direct calls,
        // without drawing a frame.
        OpenAIConversationWindow w;
        w.SetOpenAIManager(&manager);
        for (int i = 0; i < 4; ++i)
            w.CreateNewTab();
        std::vector<std::string> opened;
        for (const ConversationTab& tab : Access::Tabs(w))
            opened.push_back(tab.conversationId);
        w.SetActiveTab(c.active);
        w.SetActiveTab(9); // ignored
        w.CloseTab(c.close);

        std::vector<std::string> expected;
        for (int i : c.remaining)
            expected.push_back(opened[static_cast<size_t>(i)]);
        std::vector<std::string> ids;
        // The active tab is recorded twice, in the window's index and in a flag on each tab.
        // Exactly one flag may be set, and it must be on the tab the index points to.
        int flagged = 0;
        for (const ConversationTab& tab : Access::Tabs(w))
        {
            ids.push_back(tab.conversationId);
            flagged += tab.isActive ? 1 : 0;
        }
        EXPECT_EQ(ids, expected) << c.name;
        EXPECT_EQ(Access::Active(w), c.activeAfter) << c.name;
        EXPECT_TRUE(Access::Tabs(w).at(static_cast<size_t>(c.activeAfter)).isActive) << c.name;
        EXPECT_EQ(flagged, 1) << c.name;
        // A closed tab's conversation is kept, and remembered as closed in the saved state.
        const TabStateFile::Contents saved = TabStateFile::Parse(ReadText(TabsFile()));
        EXPECT_EQ(saved.tabs.size(), expected.size()) << c.name;
        // For the two indexes out of range no tab was closed, so there is no id to look up.
        if (c.close >= 0 && c.close < 4)
        {
            const std::string& closed = opened[static_cast<size_t>(c.close)];
            EXPECT_EQ(saved.closedConversationIds.count(closed), 1u) << c.name;
            EXPECT_EQ(manager.GetConversation(closed).id, closed) << c.name;
        }
    }

    // The close button of the only tab does nothing.
    fs::remove(TabsFile());
    ui.Frames(2);
    ASSERT_EQ(Access::Tabs(window).size(), 1u);
    const std::string only = TabIds()[0];
    ImGuiTabBar* bar = nullptr;
    // Dear ImGui keeps tab bars in a pool whose slots can be free, which is why each lookup may
    // give null.
    for (int i = 0; i < GImGui->TabBars.GetMapSize(); ++i)
        if (ImGuiTabBar* candidate = GImGui->TabBars.TryGetMapData(i))
            bar = candidate;
    ASSERT_NE(bar, nullptr);
    // Dear ImGui derives the id of a close button from the tab's id and the text "#CLOSE", so the
    // button can be activated without knowing where it is drawn.
    ui.Activate(ImGui::GetIDWithSeed("#CLOSE", nullptr, bar->Tabs[0].ID));
    EXPECT_EQ(TabIds(), std::vector<std::string>{only});
}

TEST_F(ConversationWindowTest, SavedTabsComeBack)
{
    // Both conversations exist in the manager. They differ only in that one saved state lists the
    // second as closed.
    const std::string kept = manager.CreateConversation("Kept");
    const std::string closed = manager.CreateConversation("Closed");
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> titles; // of the tabs restored, in order
        int active;
        std::vector<std::string> sameIds; // "" where a new conversation must stand
    };
    // The manager has no conversation with this id, so a tab that refers to it cannot simply be
    // reopened.
    const std::string deleted = "conv_gone0000000";
    // In the first case the live conversation's title "Kept" wins over the saved "x", while the
    // one that is gone can only take its saved title. In the second, 1.5 is not a whole index and
    // becomes 0, and the closed conversation's entry is dropped even though it is listed among the
    // open tabs.
    const Case cases[] = {
        {"a deleted conversation comes back new under its saved title",
         R"({"activeTabs":[{"conversationId":")" + kept + R"(","title":"x"},{"conversationId":")" + deleted +
             R"(","title":"Old notes"}],"activeTabIndex":1})",
         {"Kept", "Old notes"},
         1,
         {kept, ""}},
        {"a closed conversation is not restored; a fraction index picks the first",
         R"({"activeTabs":[{"conversationId":")" + closed + R"("},{"conversationId":")" + kept +
             R"("}],"activeTabIndex":1.5,"closedConversationIds":[")" + closed + R"("]})",
         {"Kept"},
         0,
         {kept}},
        {"an index out of range picks the first; trailing text is ignored",
         R"({"activeTabs":[{"conversationId":")" + kept + R"("}],"activeTabIndex":4} and more)",
         {"Kept"},
         0,
         {kept}},
        {"text that is not JSON gives one new tab", "not json", {"New Chat"}, 0, {""}},
    };
    // A window that never showed its tabs (the chat tab not opened this session) keeps the saved
    // ones when the application saves at exit.
    fs::create_directories(TabsFile().parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // window looks at the file.
    std::ofstream(TabsFile(), std::ios::trunc) << cases[0].text;
    OpenAIConversationWindow unshown;
    unshown.SetOpenAIManager(&manager);
    // This window has no tabs because it never loaded them. Writing that empty list would erase
    // the tabs of the previous session.
    unshown.SaveTabState();
    EXPECT_EQ(ReadText(TabsFile()), cases[0].text);

    for (const Case& c : cases)
    {
        std::ofstream(TabsFile(), std::ios::trunc) << c.text;
        OpenAIConversationWindow w;
        w.SetOpenAIManager(&manager);
        w.LoadTabState();
        std::vector<std::string> titles;
        for (const ConversationTab& tab : Access::Tabs(w))
            titles.push_back(tab.title);
        EXPECT_EQ(titles, c.titles) << c.name;
        EXPECT_EQ(Access::Active(w), c.active) << c.name;
        // The count has to match before the loop uses the same index in both lists.
        ASSERT_EQ(Access::Tabs(w).size(), c.sameIds.size()) << c.name;
        for (size_t i = 0; i < c.sameIds.size(); ++i)
        {
            const std::string& id = Access::Tabs(w)[i].conversationId;
            // A new conversation's id cannot be known in advance, so the test asks the manager
            // whether one stands behind the tab.
            if (c.sameIds[i].empty())
                EXPECT_FALSE(manager.GetConversation(id).id.empty()) << c.name << ": a new conversation";
            else
                EXPECT_EQ(id, c.sameIds[i]) << c.name;
        }
    }
}

TEST_F(ConversationWindowTest, AFifoInPlaceOfTheTabsFileNeverHoldsTheWindow)
{
    StartFailing();
    // Nothing has been saved yet, so the directory may not exist, and mkfifo does not create
    // parents.
    fs::create_directories(TabsFile().parent_path());
    // Opening a FIFO for reading normally blocks until something opens it for writing. No writer
    // ever comes here, so a plain open on the UI thread would freeze the window for good.
    ASSERT_EQ(::mkfifo(TabsFile().c_str(), 0644), 0);
    EXPECT_TRUE(ReturnsWithoutWaitingOnFifo(TabsFile(), [&] { ui.Frames(2); }));
    ASSERT_EQ(Access::Tabs(window).size(), 1u);
    EXPECT_EQ(ActiveTab().title, "New Chat");
}

TEST_F(ConversationWindowTest, TitlesComeFromTheFirstUserMessageCutWhereACharacterEnds)
{
    auto conversation = [](const std::string& title, std::vector<ConversationMessage> messages) {
        ConversationData data;
        data.id = "conv_x";
        data.title = title;
        data.messages = std::move(messages);
        return data;
    };
    const std::string thirty(30, 'a');
    // This text is 32 bytes long and has to be shortened. A cut after 27 bytes would fall between
    // the two bytes of "é", so the title must end after byte 26.
    const std::string accentAtCut = std::string(26, 'b') + "é" + "tail"; // "é" takes bytes 27 and 28
    struct Case
    {
        const char* name;
        ConversationData data;
        std::string expected;
    };
    // An empty title and "New Conversation" both count as no title of their own, so the first user
    // message is used. Up to 30 bytes it is taken whole. From 31 on, 27 bytes and three dots are
    // kept, which makes 30 again. The title passed in as current is kept only if there are
    // messages but none from the user.
    const Case cases[] = {
        {"unknown conversation", ConversationData(), "New Chat"},
        {"own title", conversation("Trip plans", {{"user", "hi", ""}}), "Trip plans"},
        {"no messages", conversation("New Conversation", {}), "New Chat"},
        {"first user message", conversation("New Conversation", {{"assistant", "x", ""}, {"user", "Hello", ""}}),
         "Hello"},
        {"30 bytes whole", conversation("", {{"user", thirty, ""}}), thirty},
        {"31 bytes cut", conversation("", {{"user", thirty + "b", ""}}), std::string(27, 'a') + "..."},
        {"a character at the cut", conversation("", {{"user", accentAtCut, ""}}), std::string(26, 'b') + "..."},
        {"no user message keeps the title", conversation("", {{"assistant", "x", ""}}), "current"},
    };
    for (const Case& c : cases)
    {
        const std::string title = OpenAIConversationWindow::TabTitleFor(c.data, "current");
        EXPECT_EQ(title, c.expected) << c.name;
        // Half a character at the end would make the title invalid UTF-8, whatever its length.
        EXPECT_TRUE(IsValidUtf8(title)) << c.name;
    }
}

TEST_F(ConversationWindowTest, EnterSendsWithoutALineBreakAndTheReplyClearsTheInput)
{
    // The reply is set up before the manager starts, so it is ready when the message goes out.
    ScriptChat({TextReply("Hi there!")});
    Start();
    ui.Frames(2);
    ASSERT_EQ(Access::Tabs(window).size(), 1u);

    // Shift+Enter types a line break and sends nothing.
    ui.TypeInto(Item("##ChatInput"), "Hello");
    ui.Chord(ImGuiMod_Shift | ImGuiKey_Enter);
    ui.TypeInto(Item("##ChatInput"), "");
    EXPECT_STREQ(ActiveTab().inputBuffer, "Hello\n");
    EXPECT_FALSE(ActiveTab().isSending);

    // Enter sends what was typed, and types nothing.
    std::strcpy(ActiveTab().inputBuffer, "");
    // While a Dear ImGui text field is active it edits its own copy of the text and writes that
    // back to the buffer. The field has to be left, or the cleared buffer would be filled again
    // with the old text.
    ui.Deactivate();
    ui.TypeInto(Item("##ChatInput"), "Hello");
    ui.Chord(ImGuiKey_Enter);
    const std::string id = ActiveTab().conversationId;
    // The user's message belongs to the conversation as soon as Enter is handled, before the reply
    // has been waited for.
    ASSERT_FALSE(manager.GetConversationMessages(id).empty());
    EXPECT_EQ(manager.GetConversationMessages(id)[0].content, "Hello");

    ASSERT_TRUE(FramesUntil([&] { return !ActiveTab().isSending; }));
    const std::vector<ConversationMessage> messages = manager.GetConversationMessages(id);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].content, "Hi there!");
    EXPECT_STREQ(ActiveTab().inputBuffer, "");
    EXPECT_TRUE(ActiveTab().sendError.empty());
    // The tab had the default title, so it takes its name from the first message sent.
    EXPECT_EQ(ActiveTab().title, "Hello");
}

TEST_F(ConversationWindowTest, APastedLineBreakStaysInTheInputAndOnlyATypedEnterSends)
{
    ScriptChat({TextReply("Noted.")});
    Start();
    ui.Frames(2);
    const std::string id = ActiveTab().conversationId;

    // Ctrl+V of two lines through ImGui's clipboard: nothing is sent, the line break stays.
    ui.PasteInto(Item("##ChatInput"), "first line of reply\nsecond line of reply");
    ui.Frames(3);
    EXPECT_STREQ(ActiveTab().inputBuffer, "first line of reply\nsecond line of reply");
    EXPECT_FALSE(ActiveTab().isSending);
    EXPECT_TRUE(manager.GetConversationMessages(id).empty());

    // The typed Enter then sends both lines as one message.
    ui.Chord(ImGuiKey_End);
    ui.Chord(ImGuiKey_Enter);
    ASSERT_FALSE(manager.GetConversationMessages(id).empty());
    EXPECT_EQ(manager.GetConversationMessages(id)[0].content, "first line of reply\nsecond line of reply");
    // Waits for the reply so that the test does not end with a send under way.
    ASSERT_TRUE(FramesUntil([&] { return !ActiveTab().isSending; }));
}

TEST_F(ConversationWindowTest, AFirstMessageStartingWithHashMarksStillLabelsItsTab)
{
    ScriptChat({TextReply("Sure.")});
    Start();
    ui.Frames(2);
    // In a Dear ImGui label everything from "##" on is part of the id and is not drawn, so this
    // title used as it stands would give a tab with no visible text.
    ui.TypeInto(Item("##ChatInput"), "## Plan for today");
    ui.Chord(ImGuiKey_Enter);
    ASSERT_TRUE(FramesUntil([&] { return !ActiveTab().isSending; }));
    ui.Frames(2);
    // The stored title keeps the marks as typed. Only the label made from it may differ.
    EXPECT_EQ(ActiveTab().title, "## Plan for today");

    // The text the tab bar draws: its label up to where ImGui stops showing it.
    std::vector<std::string> shown;
    ImGuiContext& g = *GImGui;
    for (int i = 0; i < g.TabBars.GetMapSize(); ++i)
        if (ImGuiTabBar* bar = g.TabBars.TryGetMapData(i))
            for (ImGuiTabItem& item : bar->Tabs)
            {
                const char* name = ImGui::TabBarGetTabName(bar, &item);
                // The tabs of the chat window carry an id with "##Tab" after their visible text,
                // which tells them from other tabs such as buttons in the bar.
                if (std::strstr(name, "##Tab"))
                    shown.emplace_back(name, ImGui::FindRenderedTextEnd(name));
            }
    ASSERT_EQ(shown.size(), 1u);
    // The space between the two marks breaks up the "##", so the text after them is drawn. The
    // only "##" left is the one that starts the id.
    EXPECT_EQ(shown[0], "# # Plan for today");
}

TEST_F(ConversationWindowTest, AFailedTurnStaysFailedAndTheNextMessageWaitsForItsOwnReply)
{
    // The first request is answered with status 500 and an error in JSON, the second with an
    // ordinary reply.
    std::vector<FakeOpenAIServer::Reply> replies = {
        FakeOpenAIServer::Json(R"({"error":{"message":"overloaded"}})", 500), TextReply("Second answer")};
    ScriptChat(replies);
    Start();
    ui.Frames(2);
    const std::string id = ActiveTab().conversationId;

    ui.TypeInto(Item("##ChatInput"), "First");
    ui.Activate(Item("Send"));
    ASSERT_TRUE(FramesUntil([&] { return !ActiveTab().isSending; }));
    std::vector<ConversationMessage> messages = manager.GetConversationMessages(id);
    // The failed turn still fills two places in the conversation, the question and an error
    // message standing as its answer.
    ASSERT_EQ(messages.size(), 2u);
    // The API's own message, not the client's location and error kind.
    EXPECT_EQ(messages[1].content, "Error: overloaded");
    EXPECT_EQ(manager.GetLastError(), "overloaded");
    // The message reached the conversation once; the input does not offer it for a second send.
    EXPECT_STREQ(ActiveTab().inputBuffer, "");
    // The manager must still hold the old error at this point, or the second send would not show
    // that it is ignored.
    ASSERT_FALSE(manager.GetLastError().empty());

    // The earlier error does not mark the next message failed before its reply.
    ui.Deactivate();
    ui.TypeInto(Item("##ChatInput"), "Second");
    ui.Activate(Item("Send"));
    for (int i = 0; i < 3 && ActiveTab().isSending; ++i)
        ui.Frames(1);
    ASSERT_TRUE(FramesUntil([&] { return !ActiveTab().isSending; }));
    messages = manager.GetConversationMessages(id);
    // If the old error had ended the second send early, the tab would have stopped sending before
    // the answer was in the conversation, and the count would fall short of four.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[2].content, "Second");
    EXPECT_EQ(messages[3].content, "Second answer");
    EXPECT_TRUE(ActiveTab().sendError.empty());
    EXPECT_STREQ(ActiveTab().inputBuffer, "");
}

TEST_F(ConversationWindowTest, ASendTheManagerRefusesStaysInTheInput)
{
    StartFailing();
    ui.Frames(2);
    const std::string id = ActiveTab().conversationId;
    ui.TypeInto(Item("##ChatInput"), "Are you there?");
    ui.Activate(Item("Send"));
    // The text stays because it was never added to a conversation. Clearing the field here would
    // lose what the user wrote.
    EXPECT_STREQ(ActiveTab().inputBuffer, "Are you there?");
    EXPECT_FALSE(ActiveTab().isSending);
    EXPECT_TRUE(manager.GetConversationMessages(id).empty());
    // The log line shows which condition refused the send: the manager is enabled but not ready.
    EXPECT_NE(log.Text().find("OpenAIConversationWindow::SendMessage() - Manager not ready, enabled=1, ready=0"),
              std::string::npos);

    // An empty input sends nothing either.
    std::strcpy(ActiveTab().inputBuffer, "");
    // The field is left so that its own copy of the question does not overwrite the emptied buffer
    // before the button is pressed.
    ui.Deactivate();
    ui.Activate(Item("Send"));
    EXPECT_NE(log.Text().find("Message is empty, returning"), std::string::npos);
}

TEST_F(ConversationWindowTest, ExportsAreWrittenInTheNextFrameOnlyForTabsStillOpen)
{
    StartFailing();
    ui.Frames(2);
    // The second tab is the one closed later while its export is still waiting.
    window.CreateNewTab();
    ui.Frames(1);
    const TempDir out;
    // A copy, so it stays usable when the window's tab list changes.
    ConversationTab first = Access::Tabs(window)[0];

    // The chosen format decides, whatever the name typed.
    dialogs.next = (out / "chat.txt").string();
    window.ShowExportFileDialog(first, 1, 0);
    // The proposed name is the tab's title with its space turned into an underscore, plus the
    // extension of the chosen format.
    EXPECT_EQ(dialogs.proposed, "New_Chat.csv");
    ASSERT_EQ(dialogs.shownFilters.size(), 1u);
    EXPECT_FALSE(fs::exists(out / "chat.txt")) << "written by the UI thread, not the dialog's";
    ui.Frames(1);
    // The CSV starts with a header and one quoted row for the conversation, then has an empty line
    // and the header for messages, of which there are none. The title in the row is the
    // conversation's own, not the "New Chat" shown on the tab.
    EXPECT_EQ(ReadText(out / "chat.txt"), "conversation_id,conversation_title,system_message\n\"" +
                                              first.conversationId +
                                              "\",\"New Conversation\",\"\"\n\nrole,content,timestamp\n");

    // A cancelled dialog writes nothing and reports nothing, whether the picker answers no path
    // or an empty one.
    log.Clear();
    dialogs.next.reset();
    window.ShowExportFileDialog(first, 0, 1);
    ui.Frames(1);
    dialogs.next = std::string();
    window.ShowExportFileDialog(first, 0, 1);
    ui.Frames(1);
    window.ShowSingleMessageExportDialog("unsent");
    ui.Frames(1);
    // Counting the log entries of both export functions shows that neither was entered, which is
    // more than the absence of a file would prove.
    EXPECT_EQ(log.Count("ExportChat()"), 0u) << log.Text();
    EXPECT_EQ(log.Count("ExportSingleMessage()"), 0u) << log.Text();

    // A tab closed while its dialog was open exports nothing.
    dialogs.next = (out / "closed.json").string();
    window.ShowExportFileDialog(Access::Tabs(window)[1], 0, 1);
    // The dialog has already answered, but no frame has run since. The waiting export must find
    // its tab again by the time it is handled, and here the tab is gone.
    window.CloseTab(1);
    ui.Frames(1);
    EXPECT_FALSE(fs::exists(out / "closed.json"));

    // One message, with the filter the user chose.
    dialogs.next = (out / "message.json").string();
    // Index 1 picks the JSON filter of the three offered for a single message, although the
    // proposed name ends in .txt.
    dialogs.nextFilter = 1;
    window.ShowSingleMessageExportDialog("two\nlines");
    ASSERT_EQ(dialogs.shownFilters.size(), 3u);
    EXPECT_EQ(dialogs.proposed, "message_export.txt");
    ui.Frames(1);
    EXPECT_EQ(ReadText(out / "message.json"), "{\n  \"content\": \"two\\nlines\"\n}");
    // The two entries are chat.txt and message.json, so the cancelled dialogs and the closed tab
    // left nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.Path()), fs::directory_iterator()), 2);
}

TEST_F(ConversationWindowTest, ALongConversationLaysOutOnlyWhatIsInViewAndFollowsItsEnd)
{
    // 20,000 messages of one to four wrapped lines, some with line breaks, each opening with its
    // number; the conversation open in the only tab.
    constexpr int kCount = 20000;
    ConversationData conversation;
    conversation.id = "conv_long00000000";
    conversation.title = "Long";
    const std::string words = "the flow reads the file, checks each row and writes a summary of what it found; ";
    for (int i = 0; i < kCount; ++i)
    {
        std::string content = "m" + std::to_string(i) + ". ";
        // The minimum length runs from 40 to 439 bytes and depends only on the number, so rows
        // differ in height but every run builds the same list. Message 1, for example, needs at
        // least 177 bytes. The words are added whole, so most texts end up somewhat longer.
        const size_t bytes = 40 + static_cast<size_t>(i * 137) % 400;
        while (content.size() < bytes)
            content += i % 7 == 0 ? "a line of its own\n" + words : words;
        conversation.messages.push_back({i % 2 == 0 ? "user" : "assistant", content, "2026-12-17T10:00:00Z"});
    }
    const fs::path sessions = manager.GetSessionsDirectory();
    ConversationTab saved;
    saved.conversationId = conversation.id;
    // The conversation and the tab that shows it are written straight to disk before the manager
    // starts, so the window restores them as it would those of an earlier session.
    ASSERT_TRUE(ConversationStore::Save(sessions, conversation));
    ASSERT_TRUE(WriteFileAtomically(sessions / TabStateFile::kFileName, TabStateFile::ToJsonText({saved}, 0, {})));
    ScriptChat({TextReply("the newest answer")});
    Start();

    const auto drawn = [] {
        std::string text;
        // Each run of text is put on a line of its own, which lets the pattern below require that
        // a number stands at the start of a run.
        for (const DrawnRun& run : DrawnTextRuns())
            text += run.text + "\n";
        return text;
    };
    // The message numbers drawn, top to bottom.
    const auto numbersDrawn = [&] {
        std::vector<int> numbers;
        const std::string text = drawn();
        const std::regex marker(R"((?:^|\n)m(\d+)\. )");
        for (std::sregex_iterator it(text.begin(), text.end(), marker), end; it != end; ++it)
            numbers.push_back(std::stoi((*it)[1]));
        return numbers;
    };
    // The last message can only be drawn if the list opens scrolled to its end.
    ASSERT_TRUE(FramesUntil([&] { return drawn().find("m19999. ") != std::string::npos; })) << drawn();

    // One frame lays out the rows in view, not every message.
    log.Clear();
    ui.Frames(1);
    // The lower bound shows that drawing a message is logged at all. Without it, the upper bound
    // would also hold for a log that stayed empty.
    EXPECT_GT(log.Count("Rendering message "), 0u);
    EXPECT_LE(log.Count("Rendering message "), 100u);

    // A new exchange: the list follows it to its end.
    ui.TypeInto(Item("##ChatInput"), "the newest question");
    ui.Chord(ImGuiKey_Enter);
    ASSERT_TRUE(FramesUntil([&] { return !ActiveTab().isSending; }));
    // Question and answer must be seen in the same frame, so the list has to keep to its end as
    // both are added.
    ASSERT_TRUE(FramesUntil([&] {
        const std::string text = drawn();
        return text.find("the newest question") != std::string::npos &&
               text.find("the newest answer") != std::string::npos;
    })) << drawn();

    // The wheel turned over the list until it shows its middle: the messages there are drawn in
    // order, and their Copy buttons copy their own text.
    ui.Deactivate();
    ImGuiWindow* list = nullptr;
    // Dear ImGui builds a child window's name from its parent's name, its own label and an id, so
    // the list is found by the part that is known.
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).find("ChatMessages") != std::string::npos)
            list = w;
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->ScrollMax.y, 0.0f);
    ImGuiIO& io = ImGui::GetIO();
    // The wheel acts on the window under the mouse, so the pointer is moved inside the list, and
    // frames are run before the wheel turns.
    io.AddMousePosEvent(list->Pos.x + 40.0f, list->Pos.y + 40.0f);
    ui.Frames(2);
    // Dear ImGui scrolls five lines of text per step of the wheel.
    const float step = std::floor(5.0f * ImGui::GetFontSize());
    // A positive wheel value scrolls up, and the list stands at its end, so half the full range
    // leads to the middle. With text 13 pixels high a step is 65 pixels, and a range of 650,000
    // pixels would take 5,000 steps.
    io.AddMouseWheelEvent(0.0f, list->ScrollMax.y / 2.0f / step);
    ui.Frames(3);
    EXPECT_NEAR(list->Scroll.y / list->ScrollMax.y, 0.5f, 0.05f);

    const std::vector<int> numbers = numbersDrawn();
    ASSERT_GE(numbers.size(), 5u) << drawn();
    // Neighbouring rows must have neighbouring numbers, so a message that is skipped or drawn
    // twice at a jump in the scroll position is caught.
    for (size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << drawn();
    // Half the scroll range need not be exactly message 10,000, since rows differ in height.
    // Anything between 8,000 and 12,000 is accepted.
    EXPECT_GT(numbers.front(), kCount / 2 - 2000);
    EXPECT_LT(numbers.back(), kCount / 2 + 2000);

    // A row from the middle of those drawn is fully in view, so its button can be reached.
    const int middle = numbers[numbers.size() / 2];
    const std::string copyLabel = "Copy##Copy_" + std::to_string(middle);
    // Emptied first, so that text left in the clipboard cannot pass for a working button.
    ImGui::SetClipboardText("");
    // Rebuilds the button's id as Dear ImGui does: the message number is hashed with the list's
    // id, as PushID does with an integer, and the label is hashed on top of that. A change to
    // either the label or the pushed number in the window has to be made here too.
    ui.Activate(ImGui::GetIDWithSeed(copyLabel.c_str(), nullptr, ImHashData(&middle, sizeof(int), list->ID)));
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), conversation.messages[static_cast<size_t>(middle)].content);
}
