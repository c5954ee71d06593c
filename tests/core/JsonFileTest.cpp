/*
 * Writes a small set of files, a link and a named pipe into a temporary directory, then reads them
 * through ReadJsonFile with a limit of 4096 bytes. Each table row pairs a file with its text and
 * link modes and with either the value it gives or a piece of the refusal's reason. Every read
 * must leave the caller's value alone when it is refused.
 */
#include "core/JsonFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(JsonFile, ReadsAnOutsideJsonFileWithinItsLimits)
{
    TempDir dir;
    // Opening a pipe that has no writer can block, so a reader that opened it like a plain file
    // could hang the test here.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0644), 0);
    dir.WriteFile("ok.json", "\xEF\xBB\xBF{\"a\": [1, 2]}\n");
    dir.WriteFile("trailing.json", "{\"a\": 1} {\"b\": 2}");
    dir.WriteFile("deep.json", std::string(600, '[') + std::string(600, ']'));
    // 5002 bytes for an empty array: the size alone refuses it.
    dir.WriteFile("big.json", "[" + std::string(5000, ' ') + "]");
    dir.WriteFile("bad.json", "{\"a\": }");
    fs::create_symlink(dir / "ok.json", dir / "link.json");

    struct Case
    {
        const char* name;
        JsonFileText text;
        FileLinks links;
        const char* value;  // the value read, or nullptr for a refusal
        const char* reason; // part of the refusal's reason
    };
    const Case cases[] = {
        {"ok.json", JsonFileText::Whole, FileLinks::Follow, R"({"a":[1,2]})", ""},
        {"link.json", JsonFileText::Whole, FileLinks::Follow, R"({"a":[1,2]})", ""},
        {"link.json", JsonFileText::Whole, FileLinks::Refuse, nullptr, "a symbolic link"},
        {"trailing.json", JsonFileText::FirstValue, FileLinks::Follow, R"({"a":1})", ""},
        {"trailing.json", JsonFileText::Whole, FileLinks::Follow, nullptr, "parse error"},
        {"fifo.json", JsonFileText::Whole, FileLinks::Follow, nullptr, "not a regular file"},
        {"deep.json", JsonFileText::FirstValue, FileLinks::Follow, nullptr, "JSON nested deeper than 512 levels"},
        {"big.json", JsonFileText::Whole, FileLinks::Follow, nullptr, "file is larger than 4 KiB"},
        {"bad.json", JsonFileText::Whole, FileLinks::Follow, nullptr, "syntax error"},
        {"missing.json", JsonFileText::Whole, FileLinks::Follow, nullptr, "No such file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        nlohmann::json value = "kept";
        std::string reason;
        bool notFound = false;
        const bool read = ReadJsonFile(dir / c.name, 4096, value, &reason, &notFound, c.text, c.links);
        EXPECT_EQ(read, c.value != nullptr) << reason;
        EXPECT_EQ(value.dump(), c.value ? c.value : "\"kept\"");
        // Rows that succeed have an empty reason here, which find() matches at position 0.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(notFound, std::string(c.name) == "missing.json");
    }
}
