/*
 * Pins the conversion rules between text and typed values, together with JSON parsing and printing
 * and UTF-8 checks. Most tests walk a table of inputs and expected results, so a changed rule
 * shows up as one failing row. The readers return a bool and write through an output argument.
 * Several tests preload that argument with a marker to see what a refusal leaves behind. No state
 * is shared between the tests.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/NodeValues.h"

// Two rules are compared on the same text. ParseBoolean ignores case and also takes "yes", while
// IsExactTrue takes only "true", "True" and "1". "TRUE" and "yes" are therefore rows where the two
// differ. Neither rule strips spaces, so " true" is false for both.
TEST(NodeValuesTest, BooleanRulesLowerCaseAsciiAndTrimNothing)
{
    struct Case
    {
        const char* text;
        bool reading;
        bool exact;
    };
    const Case cases[] = {
        {"true", true, true}, {"True", true, true}, {"TRUE", true, false},   {"1", true, true},
        {"yes", true, false}, {"YeS", true, false}, {" true", false, false}, {"true ", false, false},
        {"", false, false},   {"0", false, false},  {"on", false, false},    {"t", false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ParseBoolean(c.text), c.reading) << c.text;
        EXPECT_EQ(IsExactTrue(c.text), c.exact) << c.text;
    }
}

TEST(NodeValuesTest, DoubleReadingTakesTheLongestPrefixAndRefusesRangeErrors)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };
    // Text after the number is ignored, so "12abc" reads as 12, and a hex prefix counts, so "0x10"
    // reads as 16. "1e400" is too large and "1e-400" too small for a double, and both are refused.
    // "1e-310" is subnormal but still representable, so it is accepted.
    const Case cases[] = {
        {"12abc", true, 12.0}, {"  -3.5", true, -3.5}, {"0x10", true, 16.0},
        {"1e3", true, 1000.0}, {"", false, 0.0},       {"abc", false, 0.0},
        {"1e400", false, 0.0}, {"1e-400", false, 0.0}, {"1e-310", true, 1e-310},
    };
    for (const Case& c : cases)
    {
        double value = -1.0;
        EXPECT_EQ(ReadDouble(c.text, value), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // NaN compares unequal even to itself, so these spellings cannot go through the EXPECT_EQ in
    // the table.
    double value = 0.0;
    EXPECT_TRUE(ReadDouble("INF", value));
    EXPECT_TRUE(std::isinf(value));
    EXPECT_TRUE(ReadDouble("nan", value));
    EXPECT_TRUE(std::isnan(value));
}

TEST(NodeValuesTest, IntegerAndCountReadingStopAtTheFirstNonDigit)
{
    struct Case
    {
        const char* text;
        bool ok;
        int64_t value;
        // Separate from ok because a count must also fit 32 bits: 2147483647 passes, while
        // -2147483649 is a good integer but lies one below INT32_MIN. Negative counts are not
        // refused as such, as " -7" shows.
        bool countOk;
    };
    // Only decimal digits are read, so "0x10" stops at the x and gives 0, unlike ReadDouble, which
    // gives 16. One past INT64_MAX is refused rather than clamped.
    const Case cases[] = {
        {"12.9", true, 12, true},
        {"0x10", true, 0, true},
        {" -7", true, -7, true},
        {"+5", true, 5, true},
        {"", false, 0, false},
        {"x1", false, 0, false},
        {"9223372036854775807", true, INT64_MAX, false},
        {"9223372036854775808", false, 0, false},
        {"2147483647", true, 2147483647, true},
        {"-2147483649", true, -2147483649LL, false},
    };
    for (const Case& c : cases)
    {
        int64_t value = -1;
        EXPECT_EQ(ReadInteger(c.text, value), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
        int32_t count = -1;
        EXPECT_EQ(ReadCount(c.text, count), c.countOk) << c.text;
    }
}

TEST(NodeValuesTest, TextFormsOfNumbersBooleansAndJson)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Six significant digits are kept, so 1234567 becomes 1.23457e+06 and loses its last digit.
    // 123456 still fits without an exponent, and 0.0001 is the small-side counterpart, while
    // 0.000015 switches to exponent form.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.5, "1.5"},
        {1000000.0, "1e+06"},
        {0.000015, "1.5e-05"},
        {123456.0, "123456"},
        {1234567.0, "1.23457e+06"},
        {0.0001, "0.0001"},
        {2.0 / 3.0, "0.666667"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DoubleText(c.value), c.text) << c.text;
    EXPECT_EQ(IntegerText(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(BooleanText(true), "true");
    EXPECT_EQ(BooleanText(false), "false");
    // Keys come out sorted because nlohmann::json keeps objects in a std::map by default, and the
    // escaped letter is written as raw UTF-8 bytes.
    EXPECT_EQ(CompactJson(nlohmann::json::parse(R"({"b": [1, 2], "a": "\u00e9", "e": []})")),
              "{\"a\":\"\xC3\xA9\",\"b\":[1,2],\"e\":[]}");
    // A byte that is not UTF-8 becomes U+FFFD. The library's plain dump() would throw here.
    EXPECT_EQ(CompactJson(nlohmann::json("bad \xFF byte")), "\"bad \xEF\xBF\xBD byte\"");
}

TEST(NodeValuesTest, StrictJsonReadingRefusesExtrasAndDeepNesting)
{
    nlohmann::json value;
    std::string error;
    EXPECT_TRUE(ParseJsonText(" {\"a\": 1} ", value, error));
    EXPECT_EQ(value["a"], 1);
    for (const char* bad : {"", "{\"a\": 1,}", "/* c */ 1", "1 2", "{"})
    {
        // Clearing first keeps the message of the previous row from satisfying the check below.
        error.clear();
        EXPECT_FALSE(ParseJsonText(bad, value, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // The brackets balance, so the text is valid JSON and only its depth can cause the refusal.
    // The message has to say so.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(ParseJsonText(deep, value, error));
    EXPECT_NE(error.find("nested"), std::string::npos);
    EXPECT_EQ(value["a"], 1) << "a refused text leaves the value as it was";
}

TEST(NodeValuesTest, Utf8CheckRefusesMalformedSequences)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    // The last row is the first two of the euro sign's three bytes, so a correct start alone is
    // not enough.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9t\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xEF\xBF\xBD", true},
        {"\xE9t\xE9", false},        // Latin-1
        {"\xC3", false},             // cut short
        {"\xC0\xAF", false},         // overlong
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\x80", false},             // lone continuation
        {"\xE2\x82", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(NodeValuesTest, DoubleToIntegerTruncatesOnlyWhatFitsSixtyFourBits)
{
    struct Case
    {
        double value;
        bool ok;
        int64_t result;
    };
    // Fractions are cut towards zero, so -2.9 gives -2. Near the limits doubles are sparse:
    // 9223372036854774784 is the largest one below 2^63, and 2^63 itself must be refused.
    // INT64_MIN is exactly representable and passes, but the next double below it does not.
    const Case cases[] = {
        {2.9, true, 2},
        {-2.9, true, -2},
        {-9223372036854775808.0, true, INT64_MIN},
        {9223372036854774784.0, true, 9223372036854774784LL},
        {9223372036854775808.0, false, 0},
        {-9223372036854777856.0, false, 0},
        {std::numeric_limits<double>::infinity(), false, 0},
        {-std::numeric_limits<double>::infinity(), false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const Case& c : cases)
    {
        // The marker 7 must survive a refusal, so callers can preload a default.
        int64_t result = 7;
        EXPECT_EQ(DoubleToInteger(c.value, result), c.ok) << c.value;
        EXPECT_EQ(result, c.ok ? c.result : 7) << c.value;
    }
}

TEST(NodeValuesTest, Utf8PrefixNeverSplitsASequence)
{
    // The limit counts bytes, not characters. The accented letter fills bytes 2 and 3 and the euro
    // sign bytes 4 to 6, so a limit of 3 falls back to 2 and a limit of 6 falls back to 4.
    const std::string text = "ab\xC3\xA9\xE2\x82\xAC"; // "ab", e-acute (2 bytes), euro sign (3 bytes)
    EXPECT_EQ(Utf8Prefix(text, 100), text);
    EXPECT_EQ(Utf8Prefix(text, 2), "ab");
    EXPECT_EQ(Utf8Prefix(text, 3), "ab");
    EXPECT_EQ(Utf8Prefix(text, 4), "ab\xC3\xA9");
    EXPECT_EQ(Utf8Prefix(text, 6), "ab\xC3\xA9");
    EXPECT_EQ(Utf8Prefix(text, 0), "");
}
