#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "nodes/openai/OpenAIValidation.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

TEST(OpenAIValidation, StringLengthCountsBytesAndRefusesControlCharacters)
{
    struct Case
    {
        std::string value;
        size_t limit;
        bool allowControl;
        std::string error; // empty: accepted
    };
    const Case cases[] = {
        {std::string(512, 'a'), 512, false, ""},
        {std::string(513, 'a'), 512, false, "F exceeds maximum length of 512 characters"},
        {"\xC3\xA9\xC3\xA9", 3, false, "F exceeds maximum length of 3 characters"}, // two bytes each
        {"\xC3\xA9", 2, false, ""},
        {std::string("a\0b", 3), 10, false, "F contains invalid control characters"},
        {"a\x1b", 10, false, "F contains invalid control characters"},
        {"a\tb\nc\rd", 10, false, ""},
        {"a\x01\x1b", 10, true, ""},
        {"a\x7f", 10, false, ""},
    };
    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_EQ(ValidateStringLength(c.value, c.limit, "F", error, c.allowControl), c.error.empty()) << c.value;
        EXPECT_EQ(error, c.error);
    }
}

TEST(OpenAIValidation, SanitizeDropsControlBytesAndKeepsWhatItIsAskedTo)
{
    const std::string text = std::string("a\tb\nc\rd\x01\x7f\xC3\xA9", 11) + std::string(1, '\0');
    EXPECT_EQ(SanitizeString(text, false, false), "abcd\x7f\xC3\xA9");
    EXPECT_EQ(SanitizeString(text, true, false), "ab\nc\rd\x7f\xC3\xA9");
    EXPECT_EQ(SanitizeString(text, false, true), "a\tbcd\x7f\xC3\xA9");
}

TEST(OpenAIValidation, FilePathsStayInsideTheBaseDirectory)
{
    TempDir dir;
    const fs::path base = dir / "base";
    fs::create_directories(base / "sub");
    fs::create_directories(dir / "base-sibling");
    dir.WriteFile("outside.txt", "x");
    fs::create_symlink(dir.Path(), base / "out");
    fs::create_symlink(dir / "outside.txt", base / "linked.txt");
    fs::create_symlink(dir / "base-sibling", base / "sibling");

    struct Case
    {
        std::string path;
        std::string error; // empty: accepted
    };
    const Case cases[] = {
        {"", "Path cannot be empty"},
        {std::string(261, 'a'), "Path exceeds maximum length of 260 characters"},
        {"/etc/passwd", "Absolute paths are not allowed"},
        {"C:\\x.txt", "Absolute paths are not allowed"},
        {"\\\\server\\share", "Absolute paths are not allowed"},
        {"../b.txt", "Directory traversal (..) is not allowed"},
        {"a/../../b.txt", "Directory traversal (..) is not allowed"},
        {"notes..txt", "Directory traversal (..) is not allowed"},
        {"C:notes", "Absolute drive paths are not allowed"},
        {"CON", "Reserved filename not allowed: CON"},
        {"sub/com1", "Reserved filename not allowed: com1"},
        {"a?.txt", "Invalid character in filename: ?"},
        {"a|b", "Invalid character in filename: |"},
        {".", "Path escapes allowed directory (symlink or canonical path check failed)"},
        {"out/outside.txt", "Path escapes allowed directory (symlink or canonical path check failed)"},
        {"linked.txt", "Path escapes allowed directory (symlink or canonical path check failed)"},
        {"sibling/x.txt", "Path escapes allowed directory (symlink or canonical path check failed)"},
        {"a/../b.txt", ""},
        {"con.txt", ""},
        {"sub/new/file.txt", ""},
        {"sub\\win.txt", ""},
    };
    for (const Case& c : cases)
    {
        std::string resolved = "unchanged";
        std::string error;
        EXPECT_EQ(ValidateFilePath(c.path, base.string(), resolved, error), c.error.empty()) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        if (c.error.empty())
            EXPECT_EQ(fs::path(resolved).parent_path().lexically_normal().string().rfind(base.string(), 0), 0u);
        else
            EXPECT_EQ(resolved, "unchanged");
    }

    // A missing base is created on the way.
    std::string resolved;
    std::string error;
    EXPECT_TRUE(ValidateFilePath("x.txt", (dir / "fresh").string(), resolved, error)) << error;
    EXPECT_TRUE(fs::is_directory(dir / "fresh"));
    EXPECT_EQ(resolved, (dir / "fresh" / "x.txt").string());
}

TEST(OpenAIValidation, FileSizeAcceptsTheCapAndRefusesMore)
{
    TempDir dir;
    dir.WriteFile("k", std::string(1024, 'k'));
    dir.WriteFile("big", std::string(1025, 'k'));
    std::string error;
    EXPECT_TRUE(ValidateFileSize((dir / "k").string(), 1024, error));
    EXPECT_FALSE(ValidateFileSize((dir / "big").string(), 1024, error));
    EXPECT_EQ(error, "File size (1025 bytes) exceeds maximum allowed size (1024 bytes)");
    EXPECT_FALSE(ValidateFileSize((dir / "none").string(), 1024, error));
    EXPECT_EQ(error, "File does not exist: " + (dir / "none").string());
    EXPECT_FALSE(ValidateFileSize(dir.Path().string(), 1024, error));
    EXPECT_EQ(error.rfind("Error checking file size: ", 0), 0u) << error;
}

TEST(OpenAIValidation, IntegersParseLeadingDigitsWithinTheirRange)
{
    struct Case
    {
        std::string text;
        bool ok;
        int64_t value;
        std::string error;
    };
    const Case cases[] = {
        {"300000", true, 300000, ""},
        {"5000ms", true, 5000, ""},
        {" 12", true, 12, ""},
        {"-1", false, -1, "TimeoutMs must be between 0 and 300000"},
        {"300001", false, 300001, "TimeoutMs must be between 0 and 300000"},
        {"", false, 7, "TimeoutMs is empty"},
        {std::string(25, '1'), false, 7, "TimeoutMs value is too large"},
        {"99999999999999999999", false, 7, "TimeoutMs value is out of range"},
        {"abc", false, 7, "TimeoutMs is not a valid integer"},
    };
    for (const Case& c : cases)
    {
        int64_t value = 7;
        std::string error;
        EXPECT_EQ(ValidateInteger(c.text, 0, 300000, "TimeoutMs", value, error), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(OpenAIValidation, UrlsMustBeHttpWithAPlainHost)
{
    const std::pair<std::string, std::string> cases[] = {
        {"https://example.com:8443/a/b.png?x=1", ""},
        {"HTTP://127.0.0.1/x", ""},
        {"", "URL cannot be empty"},
        {"http://a/" + std::string(2040, 'x'), "URL exceeds maximum length of 2048 characters"},
        {"JavaScript:alert(1)", "URL scheme not allowed: JavaScript"},
        {"FILE:///etc/passwd", "URL scheme not allowed: FILE"},
        {"ftp://example.com/x", "URL must use http:// or https:// scheme"},
        {"http://", "Invalid URL format: missing host"},
        {"http:///x", "Invalid URL: empty hostname"},
        {"http://user@host/x", "Invalid hostname character: @"},
        {"http://[::1]/x", "Invalid hostname character: ["},
        {"http://host?x", "Invalid hostname character: ?"},
    };
    for (const auto& [url, expected] : cases)
    {
        std::string error;
        EXPECT_EQ(ValidateUrl(url, error), expected.empty()) << url;
        EXPECT_EQ(error, expected) << url;
    }
}
