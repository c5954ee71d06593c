// Editing a .env file keeps every line it does not change, and what it writes reads back as typed.
#include "core/EnvFile.h"
#include "core/EnvironmentManager.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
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
    for (const char* key : {"", "#A", "A=B", " A", "A\nB"})
        EXPECT_FALSE(file.Set(key, "x")) << key;
    std::string error;
    EXPECT_FALSE(file.Set("A", "two\nlines", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(file.Variables().front().second, "1");

    ASSERT_TRUE(file.Set("A", "2"));
    std::filesystem::remove_all(dir / "flow");
    EXPECT_FALSE(file.Save(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(path));

    EnvFile absent;
    EXPECT_TRUE(absent.Load(dir / "none/.env")) << "a flow without a .env file starts with none";
    EXPECT_TRUE(absent.Variables().empty());
}
} // namespace
