// Editing a .env file keeps every line it does not change, and what it writes reads back as typed.
#include "core/EnvFile.h"
#include "core/EnvironmentManager.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Edits .env files through EnvFile and judges the result twice: by the exact bytes saved, and by
// what EnvironmentManager, the loader, makes of them. The path is Load, then Set or Remove, then
// Save, after which a new EnvironmentManager loads the same path. Set reports a refused edit by
// returning false, and Save reports a failed write the same way. The text below mixes assignments
// with lines the editor has to carry through untouched.
constexpr const char* kFile = "# service settings\n"
                              "\n"
                              "export API_TOKEN='abc=def'\n"
                              "URL=\"http://host/?a=b#frag\"\n"
                              "not an assignment\n"
                              "  # indented comment = kept\n"
                              "PLAIN = value with blanks \n"
                              "OLD=gone";

TEST(EnvFile, EditsKeepOtherLinesAndValuesReadBackAsTyped)
{
    TempDir dir;
    const auto path = dir.WriteFile(".env", kFile);
    EnvFile file;
    ASSERT_TRUE(file.Load(path));

    struct Case
    {
        const char* key;
        const char* value;
    };
    // Quotes, '#', '=', surrounding blanks and an empty value, set on present and new keys.
    const Case cases[] = {
        {"API_TOKEN", "new \"quoted\" # not a comment"}, {"URL", "'single'"}, {"NEW", " a=b=c "}, {"EMPTY", ""}};
    for (const Case& c : cases)
        ASSERT_TRUE(file.Set(c.key, c.value)) << c.key;
    file.Remove("OLD");
    ASSERT_TRUE(file.Save());

    // Inner quotes are written without escapes, because the loader takes off one outer pair only.
    // The "export " prefix and the blank that ends the PLAIN line survive. New keys follow in the
    // order they were set, and since the text had no line break after OLD=gone, it has none after
    // EMPTY.
    EXPECT_EQ(ReadFileText(path), "# service settings\n"
                                  "\n"
                                  "export API_TOKEN=\"new \"quoted\" # not a comment\"\n"
                                  "URL=\"'single'\"\n"
                                  "not an assignment\n"
                                  "  # indented comment = kept\n"
                                  "PLAIN = value with blanks \n"
                                  "NEW=\" a=b=c \"\n"
                                  "EMPTY=\"\"");

    EnvironmentManager environment;
    ASSERT_TRUE(environment.LoadFile(path.string()));
    // The default "<absent>" tells a name that is missing from one stored empty; without it EMPTY
    // would pass even if its line were lost.
    for (const Case& c : cases)
        EXPECT_EQ(environment.Get(c.key, "<absent>"), c.value) << c.key;
    EXPECT_EQ(environment.Get("PLAIN"), "value with blanks");
    EXPECT_FALSE(environment.Has("OLD"));
    EXPECT_FALSE(environment.Has("export API_TOKEN"));
}

TEST(EnvFile, RefusesWhatOneLineCannotHoldAndAFailedSaveLeavesTheFileAlone)
{
    TempDir dir;
    const auto path = dir.WriteFile("flow/.env", "A=1\n");
    EnvFile file;
    ASSERT_TRUE(file.Load(path));
    // None of these would read back as the one name given: a leading '#' makes a comment, an inner
    // '=' ends the name early and a line break splits the line.
    for (const char* key : {"", "#A", "A=B", " A", "A\nB"})
        EXPECT_FALSE(file.Set(key, "x")) << key;
    std::string error;
    EXPECT_FALSE(file.Set("A", "two\nlines", &error));
    EXPECT_FALSE(error.empty());
    // The refused value must not be applied in part: A still holds what was loaded.
    EXPECT_EQ(file.Variables().front().second, "1");

    ASSERT_TRUE(file.Set("A", "2"));
    // With its directory gone, Save has nowhere to write. It must report that and not create the
    // directory again, which the exists check would show.
    std::filesystem::remove_all(dir / "flow");
    EXPECT_FALSE(file.Save(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(path));

    EnvFile absent;
    EXPECT_TRUE(absent.Load(dir / "none/.env")) << "a flow without a .env file starts with none";
    EXPECT_TRUE(absent.Variables().empty());
}

// Each edit, on files as editors leave them, reads back through the loader as made, and every line
// it does not change stays as it was, line ends and a byte-order mark included.
TEST(EnvFile, EditsKeepLineEndsAndTheByteOrderMarkAndReadBackThroughTheLoader)
{
    struct Case
    {
        const char* why;
        std::string text;
        const char* key;
        const char* value; // null: Remove
        std::string expected;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"a changed line keeps its CR", "A=1\r\nB=2\r\n", "A", "9", "A=\"9\"\r\nB=2\r\n"},
        {"an added line ends as the first", "A=1\r\nB=2\r\n", "C", "3", "A=1\r\nB=2\r\nC=\"3\"\r\n"},
        {"an added line after an open last line", "A=1\r\nB=2", "C", "3", "A=1\r\nB=2\r\nC=\"3\""},
        {"removing an open last line keeps the LF before", "A=1\nB=2", "B", nullptr, "A=1\n"},
        {"the first variable after a BOM is changed", bom + "A=1\nB=2\n", "A", "9", bom + "A=\"9\"\nB=2\n"},
        {"the first variable after a BOM is removed", bom + "A=1\nB=2\n", "A", nullptr, bom + "B=2\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const auto path = dir.WriteFile(".env", c.text);
        EnvFile file;
        ASSERT_TRUE(file.Load(path));
        if (c.value)
            ASSERT_TRUE(file.Set(c.key, c.value));
        else
            file.Remove(c.key);
        // Counts matches instead of looking the name up, so a variable appended beside its old
        // line would give 2. A byte-order mark read as part of the name would give 0 for A.
        size_t named = 0;
        for (const auto& [key, value] : file.Variables())
            named += key == c.key ? 1 : 0;
        EXPECT_EQ(named, c.value ? 1u : 0u);
        ASSERT_TRUE(file.Save());
        EXPECT_EQ(ReadFileText(path), c.expected);

        EnvironmentManager environment;
        ASSERT_TRUE(environment.LoadFile(path.string()));
        if (c.value)
            EXPECT_EQ(environment.Get(c.key, "<absent>"), c.value);
        else
            EXPECT_FALSE(environment.Has(c.key));
        EXPECT_EQ(environment.GetAll().size(), file.Variables().size())
            << "the editor and the loader see the same names";
    }
}

TEST(EnvFile, RefusesAKeyTheLoaderReadsAsAnotherName)
{
    TempDir dir;
    const auto path = dir.WriteFile(".env", "X=1\n");
    EnvFile file;
    ASSERT_TRUE(file.Load(path));
    std::string error;
    // The loader would read the line as a second X, and its 2 would replace the 1 already there.
    EXPECT_FALSE(file.Set("export X", "2", &error));
    EXPECT_NE(error.find("export"), std::string::npos);
    EXPECT_EQ(file.Variables(), (std::vector<std::pair<std::string, std::string>>{{"X", "1"}}));
    EXPECT_TRUE(file.Set("exported", "3")) << "only the word and a blank make the prefix";
}
} // namespace
