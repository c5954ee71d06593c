/*
 * Checks the version parser and its tokeniser against tables of texts. Each valid row goes from
 * text to parts and back to text, so reading and writing are held to the same form; each invalid
 * row fixes both the kind of error and the offset reported with it. IsValidSemver runs on the same
 * rows, which keeps its answer in step with the full parse. The last two tests look at the token
 * stream and at a default-constructed version on their own.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nodes/semver/SemanticVersion.h"

namespace
{
constexpr SemverError kOk = SemverError::None;
constexpr SemverError kInvalid = SemverError::InvalidArgument;
constexpr SemverError kRange = SemverError::OutOfRange;

struct ValidCase
{
    std::string text;
    int32_t major;
    int32_t minor;
    int32_t patch;
    std::string prerelease;
    std::string build;
    std::string identifiers; // each prerelease identifier as "n:" or "a:" + text, joined by " "
};

// Flattens the identifier list into one string, so that a row can state split, order and kind at
// once: alpha.1 becomes "a:alpha n:1". A version without a prerelease gives the empty string.
std::string DescribeIdentifiers(const SemanticVersion& version)
{
    std::string out;
    for (const PrereleaseIdentifier& identifier : version.prereleaseIdentifiers)
        out += (out.empty() ? "" : " ") + std::string(identifier.numeric ? "n:" : "a:") + identifier.text;
    return out;
}

// The position is a byte offset counted from zero. For a text that stops too early it equals the
// length, as with "1.2" and 3.
struct InvalidCase
{
    std::string text;
    SemverError error;
    size_t position;
};
}

TEST(SemanticVersionTest, ValidTextsParseIntoTheirPartsAndWriteBackUnchanged)
{
    // Hyphens after the first belong to the identifier, so 0-1 is one alphanumeric identifier and
    // not two numbers. Build metadata may have leading zeros (001), and 0a may start with a zero
    // because it is not numeric.
    const std::vector<ValidCase> cases = {
        {"1.2.3", 1, 2, 3, "", "", ""},
        {"0.0.0", 0, 0, 0, "", "", ""},
        {"1.0.0-alpha.1", 1, 0, 0, "alpha.1", "", "a:alpha n:1"},
        {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", "", "n:0 n:3 n:7"},
        {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", "", "a:x-y-z a:--"},
        {"1.0.0-0a", 1, 0, 0, "0a", "", "a:0a"},
        {"1.0.0-0-1", 1, 0, 0, "0-1", "", "a:0-1"},
        {"1.0.0+001", 1, 0, 0, "", "001", ""},
        {"1.0.0+build.7", 1, 0, 0, "", "build.7", ""},
        {"1.0.0-rc.1+build.7", 1, 0, 0, "rc.1", "build.7", "a:rc n:1"},
        {"1.0.0+a-b", 1, 0, 0, "", "a-b", ""},
        {"1.0.0-A.B", 1, 0, 0, "A.B", "", "a:A a:B"},
        {"10.20.30", 10, 20, 30, "", "", ""},
        {"2147483647.2147483647.2147483647", 2147483647, 2147483647, 2147483647, "", "", ""},
        // A numeric prerelease identifier has no size limit; only the three numbers do.
        {"1.0.0-rc.123456789012345678901234567890", 1, 0, 0, "rc.123456789012345678901234567890", "",
         "a:rc n:123456789012345678901234567890"},
        // Longer than the tokeniser's inline buffer.
        {"1.2.3-" + std::string(80, 'a') + ".7+" + std::string(80, 'b'), 1, 2, 3, std::string(80, 'a') + ".7",
         std::string(80, 'b'), "a:" + std::string(80, 'a') + " n:7"},
    };
    for (const ValidCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        SemanticVersion version;
        const SemverParseResult result = ParseSemanticVersion(c.text, version);
        EXPECT_EQ(result.error, kOk);
        // On success the position equals the length, which shows that no text was left unread.
        EXPECT_EQ(result.position, c.text.size());
        EXPECT_EQ(version.major, c.major);
        EXPECT_EQ(version.minor, c.minor);
        EXPECT_EQ(version.patch, c.patch);
        EXPECT_EQ(version.prerelease, c.prerelease);
        EXPECT_EQ(version.build, c.build);
        EXPECT_EQ(DescribeIdentifiers(version), c.identifiers);
        EXPECT_EQ(version.ToString(), c.text);
        EXPECT_TRUE(IsValidSemver(c.text));
    }
}

TEST(SemanticVersionTest, InvalidTextsReportTheirErrorKindAndPosition)
{
    const std::string twentyDigits = "12345678901234567890";
    // An overflowing number is reported at its last digit, not where the limit is passed:
    // 0.0.99999999999 gives 14. A leading zero in one of the three numbers is reported at the
    // digit after it (01.2.3 gives 1), but in a prerelease at the start of the identifier
    // (1.0.0-01 gives 6). The explicit length 6 keeps the zero byte and the text behind it in the
    // string.
    const std::vector<InvalidCase> cases = {
        {"", kInvalid, 0},
        {"1", kInvalid, 1},
        {"1.2", kInvalid, 3},
        {"1.2.3.4", kInvalid, 5},
        {"1..2.3", kInvalid, 2},
        {"01.2.3", kInvalid, 1},
        {"1.02.3", kInvalid, 3},
        {"1.2.03", kInvalid, 5},
        {"v1.2.3", kInvalid, 0},
        {"=1.2.3", kInvalid, 0},
        {" 1.2.3", kInvalid, 0},
        {"1.2.3 ", kInvalid, 5},
        {"1.2.3_beta", kInvalid, 5},
        {"1.2.3#", kInvalid, 5},
        {"1.2.3\t", kInvalid, 5},
        {std::string("1.2\0.3", 6), kInvalid, 3},
        {"1.2.3-\xc3\xa9", kInvalid, 6},
        // The whole text is tokenised first: a stray character wins over an earlier grammar fault.
        {"01.2.3#", kInvalid, 6},
        {"1.2.3|", kInvalid, 5},
        {"1.2.3||2.0.0", kInvalid, 6},
        {"1.0.0-", kInvalid, 6},
        {"1.0.0+", kInvalid, 6},
        {"1.0.0-a..b", kInvalid, 8},
        {"1.0.0-a.", kInvalid, 8},
        {"1.0.0-01", kInvalid, 6},
        {"1.0.0-rc.00", kInvalid, 9},
        {"1.0.0-rc.1+b+c", kInvalid, 12},
        {"2147483648.0.0", kRange, 9},
        {"0.2147483648.0", kRange, 11},
        {"0.0.99999999999", kRange, 14},
        {twentyDigits + ".0.0", kRange, 19},
        {std::string(400, '9') + ".0.0", kRange, 399},
    };
    for (const InvalidCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        SemanticVersion version;
        const SemverParseResult result = ParseSemanticVersion(c.text, version);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.position, c.position);
        EXPECT_FALSE(IsValidSemver(c.text));
    }
}

TEST(SemanticVersionTest, TokensCarryTheOffsetOfTheirLastCharacter)
{
    SemverTokens tokens;
    ASSERT_TRUE(tokens.Tokenize(">=1 || <2").Ok());
    const std::vector<std::pair<SemverTokenType, size_t>> expected = {
        {SemverTokenType::RangeOperator, 1}, {SemverTokenType::Digit, 2}, {SemverTokenType::Space, 3},
        {SemverTokenType::LogicalOr, 5},     {SemverTokenType::Space, 6}, {SemverTokenType::RangeOperator, 7},
        {SemverTokenType::Digit, 8},         {SemverTokenType::End, 9},
    };
    // A token of two characters reports the second one: >= fills offsets 0 and 1 and gives 1, ||
    // fills 4 and 5 and gives 5. The end token gives 9, the length of the text.
    for (const auto& [type, position] : expected)
    {
        const SemverToken& token = tokens.Take();
        EXPECT_EQ(token.type, type);
        EXPECT_EQ(token.position, position);
    }
    // Taking at the end stays on the end token.
    EXPECT_EQ(tokens.Take().type, SemverTokenType::End);
}

TEST(SemanticVersionTest, ANewRecordIsZeroOneZero)
{
    const SemanticVersion fresh;
    EXPECT_EQ(fresh.ToString(), "0.1.0");
}
