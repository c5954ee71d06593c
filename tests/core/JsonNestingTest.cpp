/*
 * Checks the JSON readers that limit nesting against the JSON library itself. Generated texts at
 * and just past kMaxJsonNesting probe the limit, and the other tables compare results and error
 * texts with the library's for malformed input, NUL bytes and plain text.
 * TryParseJsonWithinNesting reports through its result and a flag, ParseJsonWithinNesting through
 * exceptions, and both must agree on every text they share. Outputs start with a marker value or
 * the opposite flag, so a reader that forgets to set one, or changes one it should leave, is
 * caught.
 */
#include "core/JsonNesting.h"

#include "core/JsonCompact.h"

#include <gtest/gtest.h>

#include <string>

using nlohmann::json;

namespace
{
// A depth of 2 gives [[]]: the innermost array is empty and counts as a level.
std::string NestedArrays(int depth)
{
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// A depth of 2 gives {"a":{"a":1}}: the number at the core adds no level.
std::string NestedObjects(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "{\"a\":";
    text += "1";
    text += std::string(static_cast<size_t>(depth), '}');
    return text;
}
} // namespace

TEST(JsonNesting, NestingUpToTheLimitParsesAndDeeperIsRefusedWithoutBeingBuilt)
{
    struct Case
    {
        std::string text;
        bool parses;
    };
    // The last row puts one array around objects that already reach the limit, so arrays and
    // objects must share one count.
    const Case cases[] = {
        {NestedArrays(kMaxJsonNesting), true},
        {NestedObjects(kMaxJsonNesting), true},
        {NestedArrays(kMaxJsonNesting + 1), false},
        {NestedObjects(kMaxJsonNesting + 1), false},
        // Far beyond what a recursive copy, dump or walk of the value would survive.
        {NestedArrays(1000000), false},
        {"[" + NestedObjects(kMaxJsonNesting) + "]", false},
    };
    for (const Case& c : cases)
    {
        // Only the start and the size are traced, since the longest text here is two million
        // bytes.
        SCOPED_TRACE(c.text.substr(0, 24) + " (" + std::to_string(c.text.size()) + " bytes)");
        json value = "untouched";
        bool tooDeep = false;
        EXPECT_EQ(TryParseJsonWithinNesting(c.text, value, &tooDeep), c.parses);
        EXPECT_EQ(tooDeep, !c.parses);
        EXPECT_EQ(JsonNestingWithin(c.text), c.parses);
        if (c.parses)
        {
            EXPECT_EQ(value, json::parse(c.text));
            EXPECT_NO_THROW(ParseJsonWithinNesting(c.text));
        }
        else
        {
            EXPECT_EQ(value, "untouched");
            // Excess depth has its own exception type, while malformed text throws the library's
            // parse_error, so callers can tell the two apart.
            EXPECT_THROW(ParseJsonWithinNesting(c.text), JsonNestingError);
        }
    }
}

TEST(JsonNesting, ReadsLikeTheLibrarysStrictParse)
{
    // A byte-order mark is skipped; comments, trailing commas and trailing text are errors.
    EXPECT_EQ(ParseJsonWithinNesting("\xEF\xBB\xBF{\"k\": [1, 2.5, \"x\", null, true]}"),
              json::parse("{\"k\": [1, 2.5, \"x\", null, true]}"));
    for (const std::string bad : {"", "{", "[1,]", "1 2", "// c\n1", "{\"a\" 1}"})
    {
        SCOPED_TRACE(bad);
        json value;
        // Starts as true so that the check below proves the parser clears it for a plain syntax
        // error.
        bool tooDeep = true;
        EXPECT_FALSE(TryParseJsonWithinNesting(bad, value, &tooDeep));
        EXPECT_FALSE(tooDeep);
        EXPECT_THROW(ParseJsonWithinNesting(bad), json::parse_error);
    }
}

// The library's lexer reads a NUL byte as the end of the text; every reader refuses what follows
// the value, a NUL included, as it refuses any other byte there.
TEST(JsonNesting, TextAfterTheValueIsAnErrorEvenAfterANulByte)
{
    using namespace std::string_literals;
    const std::string prefix = "[json.exception.parse_error.101] parse error at line ";
    const std::string tail = "; expected end of input";
    struct Case
    {
        std::string text;
        std::string error;
    };
    // The s suffix keeps bytes after a NUL, which a plain C string would lose. Columns count bytes
    // on the line: in "[1]" plus NUL the NUL is column 4, and after a three-byte mark and "true"
    // it is column 8. The text "12\0" "3" is split so that the 3 does not join the octal escape.
    const Case cases[] = {
        {"[1]\0[2]"s,
         prefix + "1, column 4: syntax error while parsing value - invalid literal; last read: '1]<U+0000>'" + tail},
        {"[1]\0"s,
         prefix + "1, column 4: syntax error while parsing value - invalid literal; last read: '1]<U+0000>'" + tail},
        {"12\0"
         "3"s,
         prefix + "1, column 3: syntax error while parsing value - invalid literal; last read: '12<U+0000>'" + tail},
        {"{\"a\": 1}\n \0x"s,
         prefix + "2, column 2: syntax error while parsing value - invalid literal; last read: '1}<U+000A> <U+0000>'" +
             tail},
        {"\xEF\xBB\xBFtrue\0"s,
         prefix +
             "1, column 8: syntax error while parsing value - invalid literal; last read: '\xEF\xBB\xBFtrue<U+0000>'" +
             tail},
        // Before or inside the value the parser already refuses it, in its own words.
        {"\0[1]"s, prefix + "1, column 1: syntax error while parsing value - unexpected end of input; expected '[', "
                            "'{', or a literal"},
        {"[\"a\0\"]"s, prefix + "1, column 4: syntax error while parsing value - invalid string: control character "
                                "U+0000 (NUL) must be escaped to \\u0000; last read: '\"a<U+0000>'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        json value = "untouched";
        bool tooDeep = true;
        EXPECT_FALSE(TryParseJsonWithinNesting(c.text, value, &tooDeep));
        EXPECT_FALSE(tooDeep);
        EXPECT_EQ(value, "untouched");
        try
        {
            ParseJsonWithinNesting(c.text);
            // Without this a text that parsed would leave the try block with no failure recorded.
            ADD_FAILURE() << "parsed";
        }
        catch (const json::parse_error& error)
        {
            EXPECT_EQ(error.what(), c.error);
        }
        std::string compact = "untouched";
        std::string error;
        // The compacting reader must give the same message and leave its output untouched.
        EXPECT_FALSE(CompactJsonText(c.text, compact, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(compact, "untouched");
    }
}

TEST(JsonNesting, AcceptsExactlyWhatTheLibraryAccepts)
{
    // Plain text is turned away before the parser runs; anything that may be JSON is parsed.
    for (const std::string text : {"v", "hello world", "  x", "\xEF\xBB\xBF 5", " true", "nul", "-", "\"s\"", "\t\n[1]",
                                   "\xEF\xBB\xBF", "+1", ".5", "\xEF\xBB\xBFx"})
    {
        SCOPED_TRACE(text);
        json value;
        bool tooDeep = true;
        // The library supplies the expected answer, so a text can be added to the list without
        // stating whether it is valid.
        EXPECT_EQ(TryParseJsonWithinNesting(text, value, &tooDeep), json::accept(text));
        EXPECT_FALSE(tooDeep);
    }
}
