/*
 * Pins down how semantic versions are ordered and how a range text is parsed and matched. The
 * precedence tests turn texts into versions and compare only the sign of the result, so they hold
 * whatever magnitude the comparison returns. The range tests parse a text into alternative sets of
 * comparators, then either ask whether a version satisfies it or look at the parsed sets directly.
 * Refused texts are checked for both the kind of error and the offset where parsing stopped, which
 * makes those offsets part of the contract.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nodes/semver/SemverRange.h"

namespace
{
// A text that does not parse records a failure naming it, but does not stop the test, because a
// fatal assertion cannot be used in a function that returns a value.
SemanticVersion Version(const std::string& text)
{
    SemanticVersion version;
    EXPECT_TRUE(ParseSemanticVersion(text, version).Ok()) << text;
    return version;
}

// Reduces the comparison to -1, 0 or 1: a result of 7 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
// The tables can then state exact values.
int Order(const std::string& a, const std::string& b)
{
    const int order = CompareVersions(Version(a), Version(b));
    return (order > 0) - (order < 0);
}

struct RangeCase
{
    std::string version;
    std::string range;
    bool satisfied;
};
}

TEST(SemverPrecedenceTest, FollowsTheSemanticVersioningExampleChain)
{
    const std::vector<std::string> chain = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
        "1.0.0-rc.1",  "1.0.0",         "2.0.0",
        "2.1.0",       "2.1.1",
    };
    // Every pair, both ways: the order is total and antisymmetric over the chain.
    for (size_t i = 0; i < chain.size(); ++i)
    {
        // Starts at 0 rather than i + 1, so each version is also compared with itself and must
        // give 0.
        for (size_t j = 0; j < chain.size(); ++j)
        {
            SCOPED_TRACE(chain[i] + " vs " + chain[j]);
            EXPECT_EQ(Order(chain[i], chain[j]), i < j ? -1 : i > j ? 1 : 0);
        }
    }
}

TEST(SemverPrecedenceTest, IdentifiersCompareByKindValueAndByteOrderAndBuildIsIgnored)
{
    struct Case
    {
        std::string a;
        std::string b;
        int order;
    };
    // The long numeric identifiers exceed a signed 64-bit integer, and the pair ending in 0 and 1
    // would tie if rounded to a double. "0a" holds a letter, so it counts as text and ranks above
    // the number 1. "Beta" sorts before "alpha" because upper-case letters have lower byte values.
    const std::vector<Case> cases = {
        {"1.0.0-beta.11", "1.0.0-beta.2", 1},
        {"1.0.0-beta.2", "1.0.0-beta", 1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-Beta", "1.0.0-alpha", -1},
        {"1.0.0-rc.12345678901234567890", "1.0.0-rc.123", 1},
        {"1.0.0-rc.12345678901234567891", "1.0.0-rc.12345678901234567890", 1},
        {"1.0.0-1", "1.0.0-0a", -1},
        {"1.0.0-ab", "1.0.0-abc", -1},
        {"2.0.0", "1.99.99", 1},
        {"1.10.0", "1.9.0", 1},
        {"2147483647.0.0", "0.0.0", 1},
        {"0.0.0", "2147483647.2147483647.2147483647", -1},
        {"1.0.0+a", "1.0.0+b", 0},
        {"1.0.0-rc.1+a", "1.0.0", -1},
        {"1.0.0-rc.1+a", "1.0.0-rc.1+zzz", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(Order(c.a, c.b), c.order);
        // The swapped pair must give the negated result, which catches a rule applied to one side
        // only.
        EXPECT_EQ(Order(c.b, c.a), -c.order);
    }
    // Only the prerelease parts count here: 1.0.0 and 2.0.0 tie because neither has one, while
    // having none ranks above having "a".
    EXPECT_EQ(ComparePrerelease(Version("1.0.0"), Version("2.0.0")), 0);
    EXPECT_GT(ComparePrerelease(Version("1.0.0"), Version("1.0.0-a")), 0);
}

TEST(SemverRangeTest, MatchesPlainComparatorsSetsAndThePrereleaseRule)
{
    // Comparators in one set must all hold, so "1.0.0 1.2.0" cannot match 1.2.0, while one
    // matching set among those joined by || is enough. Blanks around operators and between
    // comparators are optional.
    const std::vector<RangeCase> cases = {
        {"1.5.0", ">=1.0.0 <2.0.0", true},
        {"2.0.0", ">=1.0.0 <2.0.0", false},
        {"1.0.0", ">=1.0.0 <2.0.0", true},
        {"1.5.0", ">= 1.0.0  <  2.0.0", true},
        {"1.5.0", ">=1.0.0<2.0.0", true},
        {"1.5.0", "  >=1.0.0 <2.0.0  ", true},
        {"1.5.0", ">1.5.0", false},
        {"1.5.0", "<=1.5.0", true},
        {"1.5.0", "<1.5.0", false},
        {"1.5.0", "=1.5.0", true},
        {"1.5.0", "= 1.5.0", true},
        {"1.0.0+build.7", "1.0.0", true},
        {"1.0.0", "=1.0.0+other", true},
        {"1.2.0", "1.0.0 1.2.0", false},
        {"0.9.0", "<1.0.0 || >=2.0.0", true},
        {"2.1.0", "<1.0.0 || >=2.0.0", true},
        {"1.5.0", "<1.0.0 || >=2.0.0", false},
        {"0.9.0", "<1.0.0||>=2.0.0", true},
        {"2.1.0", "<1.0.0||>=2.0.0", true},
        {"1.5.0", "<1.0.0||>=2.0.0", false},
        {"3.0.0", "1.0.0 || 2.0.0 || 3.0.0", true},
        // A prerelease version matches only through a set naming a prerelease of its own x.y.z.
        {"1.5.0-beta", ">=1.0.0 <2.0.0", false},
        {"1.5.0-beta", ">=1.5.0-alpha <2.0.0", true},
        {"1.6.0-beta", ">=1.5.0-alpha <2.0.0", false},
        {"1.5.0-alpha", ">=1.5.0-beta <2.0.0", false},
        {"1.5.0-beta", ">=2.0.0 || >=1.5.0-alpha", true},
        {"1.5.0-beta", ">=1.5.0-alpha <2.0.0 || >=1.0.0", true},
        {"1.0.0", ">=1.0.0-alpha", true},
        {"2.0.0-rc.1", "<2.0.0", false},
    };
    for (const RangeCase& c : cases)
    {
        SCOPED_TRACE(c.version + " in " + c.range);
        SemverRange range;
        const SemverParseResult result = SemverRange::Parse(c.range, range);
        // Fatal, because the checks below would say nothing about a range that failed to parse.
        ASSERT_TRUE(result.Ok()) << "error at " << result.position;
        // Success means the whole text was consumed, trailing blanks included.
        EXPECT_EQ(result.position, c.range.size());
        EXPECT_EQ(range.IsSatisfiedBy(Version(c.version)), c.satisfied);
    }
}

TEST(SemverRangeTest, ReadsSetsAndComparatorsInTextOrder)
{
    SemverRange range;
    ASSERT_TRUE(SemverRange::Parse(">=1.0.0<2.0.0 || 3.0.0-rc.1", range).Ok());
    // The sizes are asserted fatally before the elements are indexed, so a wrong count cannot lead
    // to reading past the end.
    ASSERT_EQ(range.Sets().size(), 2u);
    ASSERT_EQ(range.Sets()[0].size(), 2u);
    EXPECT_EQ(range.Sets()[0][0].op, SemverOperator::GreaterOrEqual);
    EXPECT_EQ(range.Sets()[0][1].op, SemverOperator::Less);
    EXPECT_EQ(range.Sets()[0][1].version.ToString(), "2.0.0");
    ASSERT_EQ(range.Sets()[1].size(), 1u);
    // A version written without an operator is stored as an Equal comparator.
    EXPECT_EQ(range.Sets()[1][0].op, SemverOperator::Equal);
    EXPECT_EQ(range.Sets()[1][0].version.ToString(), "3.0.0-rc.1");
}

TEST(SemverRangeTest, RefusesWhatTheGrammarDoesNotHaveAndLeftoverText)
{
    struct Case
    {
        std::string range;
        SemverError error;
        size_t position;
    };
    // Positions are zero-based offsets. In ">=1.0.0 <2147483648.0.0" the number starts at 9, and
    // its tenth digit, at 18, is the one that passes 2147483647. In "==1.2.3" the first sign is
    // taken as the operator, so the error is at 1. When a set is missing before ||, the second bar
    // is reported: 1 for "||", and 9 for the second pair in "1.0.0 |||| 2.0.0".
    const std::vector<Case> cases = {
        {"^1.2.3", SemverError::InvalidArgument, 0},
        {"~1.2.3", SemverError::InvalidArgument, 0},
        {"*", SemverError::InvalidArgument, 0},
        {"1.x", SemverError::InvalidArgument, 2},
        {"1.2", SemverError::InvalidArgument, 3},
        {"v1.2.3", SemverError::InvalidArgument, 0},
        {"==1.2.3", SemverError::InvalidArgument, 1},
        {"", SemverError::InvalidArgument, 0},
        {"   ", SemverError::InvalidArgument, 3},
        {"||", SemverError::InvalidArgument, 1},
        {"1.0.0 ||", SemverError::InvalidArgument, 8},
        {"|| 1.0.0", SemverError::InvalidArgument, 1},
        {"1.0.0 |||| 2.0.0", SemverError::InvalidArgument, 9},
        {">=1.0.0 <2147483648.0.0", SemverError::OutOfRange, 18},
        {">=1.0.0-01", SemverError::InvalidArgument, 8},
        {">=1.0.0 | <2.0.0", SemverError::InvalidArgument, 8},
        // Text after the last set that parsed makes the range invalid instead of being dropped:
        // a hyphen range would otherwise read as its first version alone.
        {"1.0.0 - 2.0.0", SemverError::InvalidArgument, 6},
        {">=1.0.0 foo", SemverError::InvalidArgument, 8},
        {">=1.0.0 -1", SemverError::InvalidArgument, 8},
        {"1.0.0 +build", SemverError::InvalidArgument, 6},
        {"1.0.0 .", SemverError::InvalidArgument, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("range '" + c.range + "'");
        SemverRange range;
        const SemverParseResult result = SemverRange::Parse(c.range, range);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.position, c.position);
    }
}
