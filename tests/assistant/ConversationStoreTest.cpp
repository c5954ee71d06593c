#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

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
    const std::regex form("conv_[0-9a-z]{12}");
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(std::regex_match(ConversationStore::GenerateConversationId(), form));
}

TEST(ConversationStoreTest, SavedFileHasItsLayoutAndLoadsBack)
{
    TempDir dir;
    const fs::path sessions = dir.Path() / "openai_sessions";
    ConversationData conversation{"conv_abc", "Grüße", {{"user", "Hi\nthere", "2026-01-02T03:04:05Z"}}, "", true};
    ASSERT_TRUE(ConversationStore::Save(sessions, conversation));
    const std::string expected = "{\n"
                                 "    \"id\": \"conv_abc\",\n"
                                 "    \"isActive\": true,\n"
                                 "    \"messages\": [\n"
                                 "        {\n"
                                 "            \"content\": \"Hi\\nthere\",\n"
                                 "            \"role\": \"user\",\n"
                                 "            \"timestamp\": \"2026-01-02T03:04:05Z\"\n"
                                 "        }\n"
                                 "    ],\n"
                                 "    \"systemMessage\": \"\",\n"
                                 "    \"title\": \"Grüße\"\n"
                                 "}";
    EXPECT_EQ(ReadFileText(sessions / "conv_abc.json"), expected);

    const ConversationData empty{"conv_empty", "New Conversation", {}, "", true};
    ASSERT_TRUE(ConversationStore::Save(sessions, empty));
    EXPECT_NE(ReadFileText(sessions / "conv_empty.json").find("\"messages\": [],"), std::string::npos);

    std::map<std::string, ConversationData> table;
    ConversationStore::LoadAll(sessions, table);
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
        const char* file;
        const char* content;
    };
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
    LogCapture log;
    std::map<std::string, ConversationData> table;
    ConversationStore::LoadAll(dir.Path(), table);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table["conv_bare"].title, "Untitled");
    EXPECT_TRUE(table["conv_bare"].isActive);
    EXPECT_TRUE(table["conv_named"].messages.empty());
    EXPECT_FALSE(table["conv_named"].isActive);
    const std::string text = log.Text();
    for (const char* skipped :
         {"number.json", "broken.json", "wrongtype.json", "hostile.json", "dot.json", "array.json", "deep.json"})
        EXPECT_NE(text.find("Failed to load conversation from " + (dir.Path() / skipped).string() + ": "),
                  std::string::npos)
            << skipped;
    EXPECT_EQ(text.find("tabs.json"), std::string::npos);
    EXPECT_EQ(text.find("upper.JSON"), std::string::npos);
}

TEST(ConversationStoreTest, MissingDirectoryIsCreatedAndHostileIdsNeverNameAFile)
{
    TempDir dir;
    const fs::path sessions = dir.Path() / "a" / "openai_sessions";
    std::map<std::string, ConversationData> table;
    ConversationStore::LoadAll(sessions, table);
    EXPECT_TRUE(fs::is_directory(sessions));
    EXPECT_TRUE(table.empty());

    const fs::path outside = dir.WriteFile("a/victim.json", "keep");
    for (const char* id : {"../victim", "", ".", "..", "a/b", "tabs"})
    {
        std::string error;
        EXPECT_FALSE(ConversationStore::Save(sessions, ConversationData{id, "t", {}, "", true}, &error)) << id;
        EXPECT_EQ(error, "invalid conversation id");
        ConversationStore::Remove(sessions, id);
    }
    EXPECT_EQ(ReadFileText(outside), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(sessions), fs::directory_iterator()), 0);
}

TEST(ConversationStoreTest, FailedSaveKeepsTheEarlierFileAndRemoveDeletesIt)
{
    TempDir dir;
    ASSERT_TRUE(ConversationStore::Save(dir.Path(), ConversationData{"conv_x", "first", {}, "", true}));
    const std::string before = ReadFileText(dir.Path() / "conv_x.json");
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    const bool saved = ConversationStore::Save(dir.Path(), ConversationData{"conv_x", "second", {}, "", true});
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
        dir.WriteFile(id + ".json", i % 30 == 7
                                        ? "{\"id\": "
                                        : "{\"id\": \"" + id + "\", \"title\": \"T" + std::to_string(i) + "\"}");
    }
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
    size_t at = 0;
    for (const std::string& path : badInListingOrder)
    {
        at = text.find("Failed to load conversation from " + path + ": ", at);
        ASSERT_NE(at, std::string::npos) << path;
    }
}
