/*
 * Checks how conversations are turned into CSV, JSON and plain text, which file names are
 * proposed, and how the result reaches the disk. Generating and writing are separate steps: the
 * generators return strings, which most checks compare directly, and WriteExport stores such a
 * string and reports success. CSV is also read back by an independent parser, so the quoting is
 * judged by another reader and not only by expected text.
 */
#include "assistant/ChatExport.h"

#include "support/LogCapture.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace fs = std::filesystem;

namespace
{
// Chosen to strain the formats: quotes, commas, both kinds of line break, non-ASCII text and a
// message without a timestamp.
const std::vector<ConversationMessage> kMessages = {
    {"user", "He said \"hi\", then left", "2026-12-17T10:00:00Z"},
    {"assistant", "line one\nline two, \"quoted\"\r\nthree", "2026-12-17T10:00:05Z"},
    {"tool", "città ✓", ""},
};

// Reads a CSV file with Python's csv module, the way a spreadsheet or script would, and returns
// the rows as JSON.
nlohmann::json ReadWithPythonCsv(const fs::path& file)
{
    // newline='' stops Python from translating line endings, so the "\r\n" inside a quoted field
    // comes back unchanged. The rows are printed as JSON, which keeps their contents exact on the
    // way back.
    const ProcessResult r = RunProcess({"/usr/bin/python3", "-c",
                                        "import csv, json, sys\n"
                                        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                        "    print(json.dumps(list(csv.reader(f))))\n",
                                        file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out);
}
} // namespace

TEST(ChatExportTest, CsvReadsBackThroughPythonsCsvModuleUnchanged)
{
    TempDir dir;
    const fs::path file = dir / "chat.csv";
    const std::string csv =
        ChatExport::GenerateCsv(kMessages, true, "conv_1", "My \"best\" chat, really", "Be brief.\nAlways.");
    ASSERT_TRUE(ChatExport::WriteExport("Test", file.string(), csv));

    // The blank line between the conversation block and the messages reads back as an empty row.
    // It is spelled json::array() because empty braces would make a null.
    const nlohmann::json expected = {
        {"conversation_id", "conversation_title", "system_message"},
        {"conv_1", "My \"best\" chat, really", "Be brief.\nAlways."},
        nlohmann::json::array(),
        {"role", "content", "timestamp"},
        {"user", "He said \"hi\", then left", "2026-12-17T10:00:00Z"},
        {"assistant", "line one\nline two, \"quoted\"\r\nthree", "2026-12-17T10:00:05Z"},
        {"tool", "città ✓", ""},
    };
    EXPECT_EQ(ReadWithPythonCsv(file), expected);

    // The messages-only form starts at the header; a quote is doubled, a comma left alone.
    const std::string messagesOnly = ChatExport::GenerateCsv(kMessages, false, "x", "y", "z");
    // Searching backwards from position 0 can only match at the start, so this tests a prefix.
    EXPECT_EQ(messagesOnly.rfind("role,content,timestamp\n\"user\",\"He said \"\"hi\"\", then left\",", 0), 0u);

    // A single message with the CSV filter.
    const fs::path single = dir / "single.csv";
    ASSERT_TRUE(ChatExport::WriteExport("Test", single.string(),
                                        ChatExport::GenerateSingleMessage(kMessages[1].content, ChatExport::CsvFiles)));
    // One column: a "content" header row, then the message, line breaks included.
    EXPECT_EQ(ReadWithPythonCsv(single), (nlohmann::json{{"content"}, {kMessages[1].content}}));
}

TEST(ChatExportTest, LayoutsOfEveryFormat)
{
    struct Case
    {
        const char* name;
        std::string actual;
        std::string expected;
    };
    const std::vector<ConversationMessage> none;
    // Fixes the exact layouts. In text, "user" is shown as "User" while "tool" stays as it is, and
    // the system message and timestamp lines vanish when empty. JSON keys come out in alphabetical
    // order. A filter of -1 gives plain text, and the invalid byte 0xFF becomes EF BF BD, the
    // UTF-8 replacement character.
    const Case cases[] = {
        {"empty csv", ChatExport::GenerateCsv(none, false, "", "", ""), "role,content,timestamp\n"},
        {"empty json", ChatExport::GenerateJson(none, false, "", "", ""), "[]"},
        {"empty text", ChatExport::GenerateText(none, false, "", "", ""), ""},
        {"unknown conversation csv", ChatExport::GenerateCsv(none, true, "", "", ""),
         "conversation_id,conversation_title,system_message\n\"\",\"\",\"\"\n\nrole,content,timestamp\n"},
        {"unknown conversation json", ChatExport::GenerateJson(none, true, "", "", ""),
         "{\n  \"id\": \"\",\n  \"messages\": [],\n  \"systemMessage\": \"\",\n  \"title\": \"\"\n}"},
        {"json messages", ChatExport::GenerateJson({kMessages[2]}, false, "", "", ""),
         "[\n  {\n    \"content\": \"città ✓\",\n    \"role\": \"tool\",\n    \"timestamp\": \"\"\n  }\n]"},
        {"text with header", ChatExport::GenerateText({kMessages[0], kMessages[2]}, true, "conv_1", "T", "S"),
         "Conversation ID: conv_1\nTitle: T\nSystem Message: S\n\n" + std::string(50, '=') +
             "\n\n[User] He said \"hi\", then left\n  (2026-12-17T10:00:00Z)\n\n[tool] città ✓\n\n"},
        {"text without system message", ChatExport::GenerateText(none, true, "c", "T", ""),
         "Conversation ID: c\nTitle: T\n\n" + std::string(50, '=') + "\n\n"},
        {"single as json", ChatExport::GenerateSingleMessage("a\nb \"c\"", ChatExport::JsonFiles),
         "{\n  \"content\": \"a\\nb \\\"c\\\"\"\n}"},
        {"single as text", ChatExport::GenerateSingleMessage("a\nb", ChatExport::TextFiles), "a\nb"},
        {"single without filter", ChatExport::GenerateSingleMessage("a\nb", -1), "a\nb"},
        // Replies that are not UTF-8 still export.
        {"invalid utf-8 in json", ChatExport::GenerateSingleMessage("a\xff", ChatExport::JsonFiles),
         "{\n  \"content\": \"a\xEF\xBF\xBD\"\n}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;

    // Parses the full export back, so content is compared after unescaping and not as raw text.
    const nlohmann::json conversation =
        nlohmann::json::parse(ChatExport::GenerateJson(kMessages, true, "conv_1", "T", "S"));
    EXPECT_EQ(conversation["messages"].size(), 3u);
    EXPECT_EQ(conversation["messages"][1]["content"], kMessages[1].content);
    EXPECT_FALSE(conversation.contains("isActive"));
}

TEST(ChatExportTest, ProposedFileNames)
{
    // Slashes, backslashes and spaces become underscores so that a title cannot name a directory.
    EXPECT_EQ(ChatExport::DefaultFileName("My chat/notes", ChatExport::Csv), "My_chat_notes.csv");
    EXPECT_EQ(ChatExport::DefaultFileName("a\\b", ChatExport::Text), "a_b.txt");
    // An empty title falls back to "chat_export".
    EXPECT_EQ(ChatExport::DefaultFileName("", ChatExport::Json), "chat_export.json");
    // 7 is no known format and gets the text extension.
    EXPECT_EQ(ChatExport::DefaultFileName("x", 7), "x.txt");
    EXPECT_STREQ(ChatExport::FilterName(ChatExport::Json), "JSON Files");
}

TEST(ChatExportTest, AFailedWriteIsReportedAndLeavesWhatWasThere)
{
    TempDir dir;
    const fs::path blocker = dir.WriteFile("notes.txt", "kept");
    // A chosen path that cannot hold a file: below a regular file, and a directory in its place.
    const fs::path belowFile = blocker / "chat.txt";
    const fs::path directory = dir / "folder";
    dir.WriteFile("folder/inside.txt", "kept too");
    // Neither target can be opened as a file: the first has a regular file as its parent, the
    // second is itself a directory.
    for (const fs::path& target : {belowFile, directory})
    {
        // A fresh capture for each target, so a message logged for the first cannot satisfy the
        // check for the second.
        LogCapture log;
        EXPECT_FALSE(ChatExport::WriteExport("OpenAIConversationWindow::ExportChat()", target.string(), "new"));
        EXPECT_NE(log.Text().find("OpenAIConversationWindow::ExportChat() - Failed to open file: " + target.string()),
                  std::string::npos)
            << log.Text();
        EXPECT_EQ(log.Text().find("Exported to"), std::string::npos);
    }
    // A failed export must leave both the blocking file and the directory's contents as they were.
    EXPECT_EQ(ReadFileText(blocker), "kept");
    EXPECT_EQ(ReadFileText(directory / "inside.txt"), "kept too");
    // Two entries, notes.txt and folder, are all that was set up; a third would be a temporary
    // file left by a failed write.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2) << "no file left over";

    // The same call succeeds on a usable path, so the failures above come from the targets and not
    // from the arguments.
    const fs::path file = dir / "chat.txt";
    ASSERT_TRUE(ChatExport::WriteExport("OpenAIConversationWindow::ExportChat()", file.string(), "new"));
    EXPECT_EQ(ReadFileText(file), "new");
}
