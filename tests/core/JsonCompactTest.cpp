/*
 * Holds CompactJsonText and AppendJsonString to what the nlohmann library does with the same
 * input: equal bytes when it accepts, equal error text when it refuses. DumpOfParse gives the
 * expected text, and RandomJson feeds it input beyond the fixed cases. On refusal the output
 * string has to stay as it was. The nesting limit is the one check that does not take its answer
 * from the library.
 */
#include "core/JsonCompact.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using nlohmann::json;

namespace
{
// What the nodes wrote before: the parsed value dumped compactly.
std::string DumpOfParse(const std::string& text)
{
    return json::parse(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Random JSON text with names from a small pool, so objects repeat and disorder their names.
class RandomJson
{
public:
    explicit RandomJson(unsigned seed) : m_Random(seed) {}

    // Builds one value by recursion, passing a greater depth to each nested value.
    std::string Value(int depth)
    {
        // Past depth 4 only the five scalar cases can be drawn, which ends the recursion:
        // containers occur at depths 0 to 4.
        switch (Pick(depth > 4 ? 5 : 7))
        {
        case 0:
            return "null";
        case 1:
            return Pick(2) ? "true" : "false";
        case 2:
            // The generator gives 0 to 2^32-1, so the result covers the signed 32-bit range. The
            // cast comes first because an unsigned subtraction would wrap instead of going
            // negative.
            return std::to_string(static_cast<long long>(m_Random()) - (1LL << 31));
        case 3:
        {
            // Spellings the library does not write back as read, such as 1E2 and 2.50, next to the
            // limits of 64-bit integers and a number too long for them. Pick(9) below must match
            // the length of this list.
            static const char* const numbers[] = {"0.1",
                                                  "-0.0",
                                                  "1E2",
                                                  "2.50",
                                                  "1e-7",
                                                  "123456789012345678901234",
                                                  "18446744073709551615",
                                                  "-9223372036854775808",
                                                  "3.14159e+30"};
            return numbers[Pick(9)];
        }
        case 4:
            return String();
        case 5:
        {
            std::string text = "[";
            for (int i = 0, n = Pick(5); i < n; ++i)
                text += (i ? "," : "") + Space() + Value(depth + 1) + Space();
            return text + "]";
        }
        default:
        {
            std::string text = "{";
            // Up to six names from a pool of twelve, so repeats and wrong order are common.
            for (int i = 0, n = Pick(7); i < n; ++i)
                text += (i ? "," : "") + Space() + String() + Space() + ":" + Value(depth + 1);
            return text + "}";
        }
        }
    }

private:
    // Gives 0 to count-1; count must be above zero, as it is the divisor.
    int Pick(int count) { return static_cast<int>(m_Random() % static_cast<unsigned>(count)); }
    std::string Space() { return Pick(4) == 0 ? " \n\t" : ""; }
    std::string String()
    {
        static const char* const names[] = {"a",     "b", "B",       "ab",    "",  "\\u0001",
                                            "\\\"q", "é", "\\u00e9", "z\\nz", "~", "\\ud83d\\ude00"};
        return std::string("\"") + names[Pick(12)] + "\"";
    }

    std::mt19937 m_Random;
};
} // namespace

TEST(JsonCompact, WritesWhatTheDumpOfTheParsedValueWrites)
{
    // For example, {"b":1,"a":2,"a":3} has to come out as {"a":3,"b":1}.
    const std::string cases[] = {
        "5",
        "\"x\"",
        "null",
        "[]",
        "{}",
        "[{}]",
        " \t\n{\"a\" : {} }\n",
        "\xEF\xBB\xBF{\"b\":1,\"a\":2}",
        // Names sorted by byte; the last of a repeated name wins, with its whole value.
        "{\"b\":1,\"a\":2,\"a\":3}",
        "{\"a\":{\"y\":1,\"x\":2},\"a\":[3],\"c\":{\"k\":1,\"k\":{\"z\":0,\"y\":0}}}",
        "{\"\xC3\xA9\":1,\"z\":2,\"\\u0001\":3,\"Z\":4}",
        "[1.50,-0.0,1E2,1e-7,0.1,12345678901234567890,123456789012345678901234,-9223372036854775808,-0]",
        "[\"\\u0000\\u001f\\\"\\\\\\/\\b\\f\\n\\r\\t\\u007f\\u00e9\\ud83d\\ude00\"]",
        "[[1,[2,{\"d\":4,\"c\":3}]],{\"y\":[{\"b\":1,\"a\":2}],\"x\":0}]",
    };
    for (const std::string& text : cases)
    {
        SCOPED_TRACE(text);
        std::string compact;
        std::string error;
        ASSERT_TRUE(CompactJsonText(text, compact, error)) << error;
        EXPECT_EQ(compact, DumpOfParse(text));
    }

    // The fixed seed repeats the same sequence on every run of a build, and the trace prints the
    // text that failed.
    RandomJson random(20261217);
    for (int i = 0; i < 2000; ++i)
    {
        const std::string text = random.Value(0);
        SCOPED_TRACE(text);
        std::string compact;
        std::string error;
        ASSERT_TRUE(CompactJsonText(text, compact, error)) << error;
        ASSERT_EQ(compact, DumpOfParse(text));
    }
}

// Every level holds its names out of order, so rearranging would move the bulk once per level:
// the text is written by the tree-building path, with the same result.
TEST(JsonCompact, DisorderedNestingWritesTheSameWithoutMovingTheBulkAtEveryLevel)
{
    // The second is refused only after every object has closed.
    for (const std::string& after : {std::string(), std::string(" x")})
    {
        std::string text = "[\"" + std::string(100000, 'x') + "\"]";
        // 400 objects around one array stay under the nesting limit of 512. Moving the 100000
        // bytes once per level would copy about 40 MB.
        for (int level = 0; level < 400; ++level)
            text = "{\"b\":" + text + ",\"a\":" + std::to_string(level) + "}";
        text += after;
        SCOPED_TRACE(after);
        std::string compact;
        std::string error;
        std::string expected;
        std::string expectedError;
        // For the text ending in " x" the parse throws, so expected stays empty and the checks
        // below also require an empty output.
        try
        {
            expected = DumpOfParse(text);
        }
        catch (const json::exception& e)
        {
            expectedError = e.what();
        }
        EXPECT_EQ(CompactJsonText(text, compact, error), expectedError.empty());
        EXPECT_EQ(compact, expected);
        EXPECT_EQ(error, expectedError);
    }
}

TEST(JsonCompact, RefusesWithTheParsersWordsAndLeavesTheOutputAlone)
{
    for (const std::string bad :
         {"", "{", "[1,]", "1 2", "// c\n1", "{\"a\" 1}", "[1e400]", "\"\xFF\"", "[\"\\ud800\"]"})
    {
        SCOPED_TRACE(bad);
        std::string expected;
        try
        {
            [[maybe_unused]] const json value = json::parse(bad);
        }
        catch (const json::exception& e)
        {
            expected = e.what();
        }
        // Makes sure the library itself refuses the text, as an empty expectation would compare
        // nothing useful.
        ASSERT_FALSE(expected.empty());
        std::string compact = "untouched";
        std::string error;
        EXPECT_FALSE(CompactJsonText(bad, compact, error));
        EXPECT_EQ(error, expected);
        EXPECT_EQ(compact, "untouched");
    }

    // 512 levels are the most accepted; one more pair of brackets is refused with a message of its
    // own, since the library's parser sets no such limit.
    const std::string deepest = std::string(kMaxJsonNesting, '[') + std::string(kMaxJsonNesting, ']');
    std::string compact;
    std::string error;
    EXPECT_TRUE(CompactJsonText(deepest, compact, error));
    EXPECT_EQ(compact, deepest);
    compact = "untouched";
    EXPECT_FALSE(CompactJsonText("[" + deepest + "]", compact, error));
    EXPECT_EQ(error, "JSON nested deeper than 512 levels");
    EXPECT_EQ(compact, "untouched");
}

TEST(JsonCompact, StringsWithBytesThatAreNotUtf8AreReplacedOrRefusedAsTheDumpDoes)
{
    for (const std::string text :
         {"plain", "tab\there \"q\" \\ \x01", "caf\xE9", "\xF0\x9F\x98", "a\xC0\xAFz\xED\xA0\x80"})
    {
        SCOPED_TRACE(text);
        std::string out;
        AppendJsonString(out, text);
        EXPECT_EQ(out, json(text).dump(-1, ' ', false, json::error_handler_t::replace));
        // Plain dump() throws on bytes that are not UTF-8, and whether it does decides what the
        // strict call, with false as its last argument, must do. The default call above replaces
        // such bytes instead.
        bool libraryRefuses = false;
        try
        {
            json(text).dump();
        }
        catch (const json::type_error&)
        {
            libraryRefuses = true;
        }
        std::string strict;
        if (libraryRefuses)
            EXPECT_THROW(AppendJsonString(strict, text, false), json::type_error);
        else
            EXPECT_NO_THROW(AppendJsonString(strict, text, false));
    }
}
