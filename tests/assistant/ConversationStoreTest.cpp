/*
 * Exercises a store that keeps each conversation in a JSON file named after its id inside a
 * sessions directory. Conversations go out through Save and come back through LoadAll into a table
 * keyed by id, and the tests compare both the exact file text and the loaded fields. A
 * ConversationFileState filled by a load or a save is handed to the next save, which can then add
 * new messages to the end of the file instead of replacing it. The rest covers what happens when
 * that goes wrong: unusable files, ids that would leave the directory, read-only directories, cut
 * records and a writer killed in the middle of its work.
 */
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "assistant/ConversationStore.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace
{
namespace fs = std::filesystem;
} // namespace

TEST(ConversationStoreTest, GeneratedIdsHaveTheirForm)
{
    // regex_match has to cover the whole string, so an id with extra characters before or after
    // the twelve also fails.
    const std::regex form("conv_[0-9a-z]{12}");
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(std::regex_match(ConversationStore::GenerateConversationId(), form));
}

TEST(ConversationStoreTest, SavedFileHasItsLayoutAndLoadsBack)
{
    TempDir dir;
    const fs::path sessions = dir.Path() / "openai_sessions";
    // The fields are given in the order id, title, messages, system message, active flag. The
    // title has characters outside ASCII and the message has a line break, the two kinds of text
    // that could be written in more than one way.
    ConversationData conversation{"conv_abc", "Grüße", {{"user", "Hi\nthere", "2026-01-02T03:04:05Z"}}, "", true};
    ASSERT_TRUE(ConversationStore::Save(sessions, conversation));
    // The first line holds the conversation's own fields and each message follows on a line of its
    // own, with keys in alphabetical order and a line feed after every line. Inside the raw
    // strings, \n is a backslash and an n, the JSON escape. The separate "\n" literals are the
    // real line ends, so a break in a message never splits its record.
    const std::string expected =
        R"({"format":"lines","id":"conv_abc","isActive":true,"systemMessage":"","title":"Grüße"})"
        "\n"
        R"({"content":"Hi\nthere","role":"user","timestamp":"2026-01-02T03:04:05Z"})"
        "\n";
    EXPECT_EQ(ReadFileText(sessions / "conv_abc.json"), expected);

    // Without messages the file is the header line alone, still closed by a line feed so that a
    // later record can start right after it.
    const ConversationData empty{"conv_empty", "New Conversation", {}, "", true};
    ASSERT_TRUE(ConversationStore::Save(sessions, empty));
    EXPECT_EQ(ReadFileText(sessions / "conv_empty.json"),
              "{\"format\":\"lines\",\"id\":\"conv_empty\",\"isActive\":true,\"systemMessage\":\"\","
              "\"title\":\"New Conversation\"}\n");

    std::map<std::string, ConversationData> table;
    ConversationStore::LoadAll(sessions, table);
    // The size is checked before the lookups below, because operator[] would add a default entry
    // for an id that had not loaded.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table["conv_abc"].title, "Grüße");
    ASSERT_EQ(table["conv_abc"].messages.size(), 1u);
    EXPECT_EQ(table["conv_abc"].messages[0].content, "Hi\nthere");
}

TEST(ConversationStoreTest, LoadingTakesDefaultsAndSkipsWhatItCannotUse)
{
    TempDir dir;
    struct Case
    {
        // The file name is separate from the id in the content because the two need not agree:
        // other-name.json must load under conv_named.
        const char* file;
        const char* content;
    };
    // The first two load. conv_bare has only an id and takes defaults for the rest, while
    // conv_named shows that a messages value that is not an array counts as none and that text
    // after the object is ignored. The others must stay out of the table, either with a logged
    // failure or, for tabs.json and upper.JSON, without a word.
    const Case cases[] = {
        {"bare.json", R"({"id": "conv_bare"})"},
        {"other-name.json", R"({"id": "conv_named", "messages": 5, "isActive": false} trailing)"},
        {"tabs.json", R"({"tabs": []})"},
        {"number.json", R"({"id": "conv_number", "messages": [1]})"},
        {"broken.json", R"({"id": )"},
        {"wrongtype.json", R"({"id": 7})"},
        {"hostile.json", R"({"id": "../../evil"})"},
        {"dot.json", R"({"id": ".."})"},
        {"upper.JSON", R"({"id": "conv_upper"})"},
        {"array.json", R"([1, 2])"},
    };
    for (const Case& c : cases)
        dir.WriteFile(c.file, c.content);
    // Nesting that would exhaust the stack of every walk over the value is refused before it is built.
    dir.WriteFile("deep.json", "{\"id\": \"conv_deep\", \"messages\": " + std::string(200000, '['));
    // Capturing starts just before the load, so the text examined below is what LoadAll logged.
    LogCapture log;
    std::map<std::string, ConversationData> table;
    ConversationStore::LoadAll(dir.Path(), table);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table["conv_bare"].title, "Untitled");
    EXPECT_TRUE(table["conv_bare"].isActive);
    EXPECT_TRUE(table["conv_named"].messages.empty());
    EXPECT_FALSE(table["conv_named"].isActive);
    const std::string text = log.Text();
    // Each report must name the full path followed by a colon. Searching for the file name alone
    // could match some other line of the log.
    for (const char* skipped :
         {"number.json", "broken.json", "wrongtype.json", "hostile.json", "dot.json", "array.json", "deep.json"})
        EXPECT_NE(text.find("Failed to load conversation from " + (dir.Path() / skipped).string() + ": "),
                  std::string::npos)
            << skipped;
    // These two are passed over rather than failed: tabs.json is the window's own state file in
    // the same directory, and an upper-case extension is not taken as a conversation file.
    EXPECT_EQ(text.find("tabs.json"), std::string::npos);
    EXPECT_EQ(text.find("upper.JSON"), std::string::npos);
}

TEST(ConversationStoreTest, MissingDirectoryIsCreatedAndHostileIdsNeverNameAFile)
{
    TempDir dir;
    // Neither "a" nor the directory below it exists yet, so LoadAll has to create both levels.
    const fs::path sessions = dir.Path() / "a" / "openai_sessions";
    std::map<std::string, ConversationData> table;
    ConversationStore::LoadAll(sessions, table);
    EXPECT_TRUE(fs::is_directory(sessions));
    EXPECT_TRUE(table.empty());

    // This is the very file that the id "../victim" would reach from the sessions directory once
    // ".json" is added, so an unchecked id would overwrite or delete it.
    const fs::path outside = dir.WriteFile("a/victim.json", "keep");
    // "tabs" is well formed as a name but would collide with tabs.json, where the window keeps its
    // open tabs. The other ids are empty, name a directory or contain a separator.
    for (const char* id : {"../victim", "", ".", "..", "a/b", "tabs"})
    {
        std::string error;
        EXPECT_FALSE(ConversationStore::Save(sessions, ConversationData{id, "t", {}, "", true}, &error)) << id;
        EXPECT_EQ(error, "invalid conversation id");
        ConversationStore::Remove(sessions, id);
    }
    EXPECT_EQ(ReadFileText(outside), "keep");
    // Counting the entries also catches a temporary file left behind by a refused save.
    EXPECT_EQ(std::distance(fs::directory_iterator(sessions), fs::directory_iterator()), 0);
}

TEST(ConversationStoreTest, FailedSaveKeepsTheEarlierFileAndRemoveDeletesIt)
{
    TempDir dir;
    ASSERT_TRUE(ConversationStore::Save(dir.Path(), ConversationData{"conv_x", "first", {}, "", true}));
    const std::string before = ReadFileText(dir.Path() / "conv_x.json");
    // Read and execute without write lets files be opened but no directory entry be created or
    // replaced, which makes the second save fail partway.
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    const bool saved = ConversationStore::Save(dir.Path(), ConversationData{"conv_x", "second", {}, "", true});
    // Write permission comes back before anything is checked, since Remove at the end needs it to
    // delete the file.
    fs::permissions(dir.Path(), fs::perms::owner_all);
    // root writes into a read-only directory all the same
    if (::geteuid() != 0)
    {
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadFileText(dir.Path() / "conv_x.json"), before);
    }
    ConversationStore::Remove(dir.Path(), "conv_x");
    EXPECT_FALSE(fs::exists(dir.Path() / "conv_x.json"));
}

// A store large enough to be parsed on several threads: every file is taken, bad ones are reported
// once each and in the order the directory lists them.
TEST(ConversationStoreTest, ALargeStoreLoadsEveryFileAndReportsBadOnesInListingOrder)
{
    TempDir dir;
    for (int i = 0; i < 300; ++i)
    {
        const std::string id = "conv_" + std::to_string(i);
        // The remainder is 7 for 7, 37, 67 and so on up to 277, which makes ten broken files and
        // leaves 290 of the 300 to load.
        dir.WriteFile(id + ".json", i % 30 == 7
                                        ? "{\"id\": "
                                        : "{\"id\": \"" + id + "\", \"title\": \"T" + std::to_string(i) + "\"}");
    }
    // A directory is listed in no specified order, so the expected order is read from the
    // directory itself. Nothing is added or removed between this listing and the one LoadAll
    // makes.
    std::vector<std::string> badInListingOrder;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path()))
        if (ReadFileText(entry.path()) == "{\"id\": ")
            badInListingOrder.push_back(entry.path().string());

    LogCapture log;
    std::map<std::string, ConversationData> table;
    ConversationStore::LoadAll(dir.Path(), table);
    EXPECT_EQ(table.size(), 290u);
    EXPECT_EQ(table["conv_299"].title, "T299");
    const std::string text = log.Text();
    ASSERT_EQ(badInListingOrder.size(), 10u);
    // Each search starts where the previous path was found, so a path reported earlier than its
    // turn is not found and the assertion fails.
    size_t at = 0;
    for (const std::string& path : badInListingOrder)
    {
        at = text.find("Failed to load conversation from " + path + ": ", at);
        ASSERT_NE(at, std::string::npos) << path;
    }
}

namespace
{
// Builds the same message for the same arguments every time, so a test can recompute what a file
// should hold instead of storing it. Even numbers come from the user and odd ones from the
// assistant. The text is padded with x up to the length, and the max keeps the number whole if the
// length is shorter: Message(0) is "message 0 " plus ten x.
ConversationMessage Message(int i, size_t length = 20)
{
    std::string content = "message " + std::to_string(i) + " ";
    content.resize(std::max(content.size(), length), 'x');
    return {i % 2 ? "assistant" : "user", content, "2026-01-02T03:04:05Z"};
}

// Tells an append from a replacement: writing into the existing file keeps its inode, while
// putting a new file in its place changes it. Returns 0 if the file cannot be read, and follows
// links because it uses stat rather than lstat.
ino_t InodeOf(const fs::path& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}
} // namespace

TEST(ConversationStoreTest, AFileOfTheEarlierFormLoadsAndTheNextSaveWritesItInLines)
{
    TempDir dir;
    // The earlier form is one indented JSON object with the messages in an array and no line feed
    // at the end, so a record added after its last brace would not make a valid file of either
    // form.
    const std::string earlier = "{\n"
                                "    \"id\": \"conv_old\",\n"
                                "    \"isActive\": false,\n"
                                "    \"messages\": [\n"
                                "        {\n"
                                "            \"content\": \"question\",\n"
                                "            \"role\": \"user\",\n"
                                "            \"timestamp\": \"2026-01-02T03:04:05Z\"\n"
                                "        },\n"
                                "        {\n"
                                "            \"content\": \"answer\",\n"
                                "            \"role\": \"assistant\",\n"
                                "            \"timestamp\": \"2026-01-02T03:04:06Z\"\n"
                                "        }\n"
                                "    ],\n"
                                "    \"systemMessage\": \"Be brief.\",\n"
                                "    \"title\": \"Old\"\n"
                                "}";
    dir.WriteFile("conv_old.json", earlier);
    std::map<std::string, ConversationData> table;
    std::map<std::string, ConversationFileState> states;
    // The states are filled alongside the table under the same ids, and the save below is given
    // the one that belongs to this file.
    ConversationStore::LoadAll(dir.Path(), table, &states);
    ASSERT_EQ(table.count("conv_old"), 1u);
    ConversationData& conversation = table["conv_old"];
    EXPECT_EQ(conversation.title, "Old");
    EXPECT_EQ(conversation.systemMessage, "Be brief.");
    EXPECT_FALSE(conversation.isActive);
    ASSERT_EQ(conversation.messages.size(), 2u);
    EXPECT_EQ(conversation.messages[1].content, "answer");

    conversation.messages.push_back(Message(2));
    // Although only a message was added, the state from the load must lead to a full rewrite here,
    // as the comparison with ToFileText shows.
    ASSERT_TRUE(ConversationStore::Save(dir.Path(), conversation, nullptr, &states["conv_old"]));
    EXPECT_EQ(ReadFileText(dir.Path() / "conv_old.json"), ConversationStore::ToFileText(conversation));
    std::map<std::string, ConversationData> again;
    ConversationStore::LoadAll(dir.Path(), again);
    ASSERT_EQ(again["conv_old"].messages.size(), 3u);
    EXPECT_EQ(again["conv_old"].systemMessage, "Be brief.");
}

TEST(ConversationStoreTest, ASaveAddsOnlyWhatWasAddedAndRewritesWhatChangedOtherwise)
{
    TempDir dir;
    const fs::path file = dir.Path() / "conv_add.json";
    ConversationData conversation{"conv_add", "Adding", {Message(0)}, "", true};
    ConversationFileState state;
    ASSERT_TRUE(ConversationStore::Save(dir.Path(), conversation, nullptr, &state));
    // The first save creates the file and fills the empty state. Its inode is the reference for
    // the loop below.
    const ino_t inode = InodeOf(file);

    // Messages added: written at the end of the same file.
    for (int i = 1; i < 4; ++i)
    {
        conversation.messages.push_back(Message(i));
        ASSERT_TRUE(ConversationStore::Save(dir.Path(), conversation, nullptr, &state));
        // The unchanged inode shows that the file was added to, and the text comparison shows that
        // adding gives the same bytes as writing the whole conversation at once.
        EXPECT_EQ(InodeOf(file), inode) << i;
        EXPECT_EQ(ReadFileText(file), ConversationStore::ToFileText(conversation)) << i;
    }

    // Anything else replaces the file whole: a changed title, the last message saved changed,
    // a file changed behind the store's back, a file that became a link.
    struct Case
    {
        // The name labels a failure, and the change is run just before the save it is meant to
        // affect.
        const char* name;
        std::function<void()> change;
    };
    // The cases share one conversation, one state and one file through their captures, so each
    // starts from what the one before it left. The title stays "Renamed" from the first case on,
    // and reordering the cases changes what the later ones start from.
    const Case cases[] = {
        {"title", [&] { conversation.title = "Renamed"; }},
        {"the last message saved", [&] { conversation.messages.back().content = "changed"; }},
        {"messages taken out", [&] { conversation.messages.pop_back(); }},
        {"the file replaced", [&] { dir.WriteFile("conv_add.json", "{\"id\": \"conv_add\"}"); }},
        {"the file grown", [&] { std::ofstream(file, std::ios::app) << "{\"content\":\"x\"}\n"; }},
        {"the file a link",
         [&] {
             fs::rename(file, dir.Path() / "target.json");
             fs::create_symlink(dir.Path() / "target.json", file);
         }},
    };
    for (const Case& c : cases)
    {
        c.change();
        // A message is added after every change, so each save has something it could append.
        // Appending alone would leave the old title, the old message text or the foreign bytes in
        // the file.
        conversation.messages.push_back(Message(static_cast<int>(conversation.messages.size())));
        ASSERT_TRUE(ConversationStore::Save(dir.Path(), conversation, nullptr, &state)) << c.name;
        EXPECT_EQ(ReadFileText(file), ConversationStore::ToFileText(conversation)) << c.name;
        std::map<std::string, ConversationData> table;
        // In the last case the directory holds both the link and target.json with the same id.
        // They are one file, so the loaded conversation is the same whichever of them is read
        // last.
        ConversationStore::LoadAll(dir.Path(), table);
        EXPECT_EQ(table["conv_add"].messages.size(), conversation.messages.size()) << c.name;
        EXPECT_EQ(table["conv_add"].title, conversation.title) << c.name;
    }
    EXPECT_TRUE(fs::is_symlink(file)) << "the link was written through, as every save does";
}

TEST(ConversationStoreTest, ACutLastRecordIsLeftOutAndTheNextSaveWritesTheFileWhole)
{
    TempDir dir;
    ConversationData conversation{"conv_cut", "Cut", {Message(0), Message(1)}, "", true};
    const std::string whole = ConversationStore::ToFileText(conversation);
    // Stops inside a string and has no line feed, as a write that was interrupted would leave it.
    const std::string cutRecord = "{\"content\":\"half a mess";
    dir.WriteFile("conv_cut.json", whole + cutRecord);

    LogCapture log;
    std::map<std::string, ConversationData> table;
    std::map<std::string, ConversationFileState> states;
    ConversationStore::LoadAll(dir.Path(), table, &states);
    ASSERT_EQ(table["conv_cut"].messages.size(), 2u);
    // The cut tail is dropped quietly. Reporting it would present a conversation whose complete
    // records all loaded as a failure.
    EXPECT_EQ(log.Text().find("Failed to load"), std::string::npos) << log.Text();

    // The next message is not glued to the cut bytes.
    conversation.messages.push_back(Message(2));
    ASSERT_TRUE(ConversationStore::Save(dir.Path(), conversation, nullptr, &states["conv_cut"]));
    EXPECT_EQ(ReadFileText(dir.Path() / "conv_cut.json"), ConversationStore::ToFileText(conversation));

    // A bad line that is not the last is a damaged file, reported as before.
    dir.WriteFile("conv_bad.json", ConversationStore::ToFileText({"conv_bad", "Bad", {}, "", true}) +
                                       "{\"content\": 5}\n" + "{\"content\":\"x\"}\n");
    std::map<std::string, ConversationData> other;
    ConversationStore::LoadAll(dir.Path(), other);
    // The bad record is followed by another full line, so it cannot be the trace of an interrupted
    // write, and the whole conversation is refused instead of losing one message from its middle.
    EXPECT_EQ(other.count("conv_bad"), 0u);
    EXPECT_NE(log.Text().find("conv_bad.json"), std::string::npos);
}

// A writer killed at any moment while it adds messages (large ones, so that a kill can land inside
// a write) leaves a file that loads with every message it held before, in order, the last one
// possibly cut off and left out.
TEST(ConversationStoreTest, AWriterKilledWhileAddingLeavesEveryEarlierMessage)
{
    TempDir dir;
    // The number of messages found by the latest load. It is the floor for the next round, which
    // may find more but never fewer.
    size_t loadedBefore = 0;
    for (int round = 0; round < 12; ++round)
    {
        std::map<std::string, ConversationData> table;
        std::map<std::string, ConversationFileState> states;
        ConversationStore::LoadAll(dir.Path(), table, &states);
        // In the first round the directory is empty, so the conversation starts from nothing.
        // Later rounds continue from what the killed writer left.
        ConversationData conversation = table.count("conv_kill") ? table["conv_kill"]
                                                                 : ConversationData{"conv_kill", "Kill", {}, "", true};
        ASSERT_GE(conversation.messages.size(), loadedBefore) << "round " << round;
        // Each text is recomputed from its index, so a lost, repeated or swapped message shows up
        // at the position where it happened.
        for (size_t i = 0; i < conversation.messages.size(); ++i)
            ASSERT_EQ(conversation.messages[i].content, Message(static_cast<int>(i), 64 * 1024).content)
                << "round " << round << ", message " << i;
        loadedBefore = conversation.messages.size();

        // The child works on its own copies of the conversation and the states. It must never
        // return into the test runner, so it either keeps looping until it is killed or leaves
        // through _exit, which runs no destructors and so does not clean up the parent's
        // directory.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ConversationFileState& state = states["conv_kill"];
            // Bounded, so that a fast disk does not fill the file past what is read; then it waits.
            for (int i = static_cast<int>(conversation.messages.size());; ++i)
            {
                // The index goes on from the messages already loaded, so 400 is a limit for all
                // rounds together: about 25 MiB of message text at 64 KiB each.
                while (i >= 400)
                    ::pause();
                conversation.messages.push_back(Message(i, 64 * 1024));
                if (!ConversationStore::Save(dir.Path(), conversation, nullptr, &state))
                    ::_exit(3);
            }
        }
        // Killed once the writer has added to the file (a busy disk or a sanitizer may hold its first
        // save a long time), then at a moment that differs from round to round.
        const fs::path file = dir.Path() / "conv_kill.json";
        std::error_code ec;
        // A cut record from the last round counts in this size. The first save replaces it with
        // the complete message, so the file still grows past this value.
        const uintmax_t sizeBefore = fs::exists(file, ec) ? fs::file_size(file, ec) : 0;
        // Running out of time only ends the wait. A writer that never gets anything into the file
        // is caught by the check after the last round.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline)
        {
            const uintmax_t size = fs::exists(file, ec) ? fs::file_size(file, ec) : 0;
            if (!ec && size > sizeBefore)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The extra delay runs from 0 to 33 milliseconds over the twelve rounds, moving the kill
        // to different points of the writer's work.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting for the child makes sure that no writer is still running when the next round
        // loads the file. The status then separates a kill from the child's own exit code 3 after
        // a failed save.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed: " << status;
    }
    // The count comes from the load that opened the last round, so it shows that at least one of
    // the eleven writers before it got a message into the file.
    EXPECT_GT(loadedBefore, 0u);
}
