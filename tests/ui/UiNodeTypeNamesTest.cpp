// The editor draws every node from its definition (pins, editors, options, buttons): no source
// of the ui names a built-in node type, so a type's look changes in its own file alone.
#include "nodes/BuiltinNodes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct QuotedText
{
    size_t line = 0;
    std::string text;
};

// The string literals of a C++ source, with their line; comments and character literals are
// stepped over, escapes are kept as written.
std::vector<QuotedText> StringLiteralsOf(const std::string& source)
{
    std::vector<QuotedText> found;
    size_t line = 1;
    for (size_t at = 0; at < source.size(); ++at)
    {
        const char c = source[at];
        if (c == '\n')
        {
            ++line;
        }
        else if (c == '/' && at + 1 < source.size() && source[at + 1] == '/')
        {
            while (at + 1 < source.size() && source[at + 1] != '\n')
                ++at;
        }
        else if (c == '/' && at + 1 < source.size() && source[at + 1] == '*')
        {
            for (at += 2; at + 1 < source.size() && !(source[at] == '*' && source[at + 1] == '/'); ++at)
                line += source[at] == '\n' ? 1 : 0;
            ++at;
        }
        else if (c == '"' || c == '\'')
        {
            QuotedText literal{line, {}};
            for (++at; at < source.size() && source[at] != c && source[at] != '\n'; ++at)
            {
                if (source[at] == '\\' && at + 1 < source.size())
                    literal.text += source[at++];
                literal.text += source[at];
            }
            if (c == '"')
                found.push_back(literal);
        }
    }
    return found;
}

TEST(UiNodeTypeNames, NoUiSourceNamesABuiltinNodeType)
{
    // Type ids a ui source may still name; none.
    const std::set<std::string> allowed = {};
    const std::set<std::string> typeIds(BuiltinNodeOrder().begin(), BuiltinNodeOrder().end());
    ASSERT_GT(typeIds.size(), 100u);

    const fs::path ui = fs::path(VESK_SOURCE_DIR) / "src" / "ui";
    ASSERT_TRUE(fs::is_directory(ui));
    std::string named;
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(ui))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        for (const QuotedText& literal : StringLiteralsOf(text.str()))
        {
            if (typeIds.count(literal.text) > 0 && allowed.count(literal.text) == 0)
                named += fs::relative(entry.path(), ui).string() + ":" + std::to_string(literal.line) + ": \"" +
                         literal.text + "\"\n";
        }
    }
    EXPECT_GT(files, 10u);
    EXPECT_TRUE(named.empty()) << "node type ids named in src/ui:\n" << named;
}

TEST(UiNodeTypeNames, LiteralsAreFoundOutsideComments)
{
    const std::vector<QuotedText> literals =
        StringLiteralsOf("a = \"String\"; // \"Console\"\nb = '\"'; /* \"Float\"\n */ c(\"In\\\"t\", \"Boolean\");");
    std::vector<std::string> texts;
    for (const QuotedText& literal : literals)
        texts.push_back(literal.text + "@" + std::to_string(literal.line));
    EXPECT_EQ(texts, (std::vector<std::string>{"String@1", "In\\\"t@3", "Boolean@3"}));
}
} // namespace
