/*
 * Orders semantic versions and decides whether a version falls within a range text. Parse turns
 * the text into tokens and then into sets of comparators, where a set is an "and" and the list of
 * sets is an "or". Matching walks the sets and asks each comparator, which relies on
 * CompareVersions for the order and on its operator for the verdict. Versions that differ only in
 * build metadata compare equal, since no comparison here reads it.
 */
#include "nodes/semver/SemverRange.h"

#include <algorithm>
#include <cstring>

namespace
{
// Reduces a difference to -1, 0 or 1, so a 64-bit value can be returned as an int without losing
// its sign.
int Sign(int64_t difference) { return (difference > 0) - (difference < 0); }

// Orders one pair of identifiers. A numeric one ranks below a text one; "9" against "10" is
// settled by length, 1 < 2, without converting either, so no number is too long.
int CompareIdentifiers(const PrereleaseIdentifier& a, const PrereleaseIdentifier& b)
{
    if (a.numeric != b.numeric)
        return a.numeric ? -1 : 1;
    // Numeric identifiers have no leading zeros, so the longer one is the larger number, whatever
    // its size; texts of equal length then compare digit by digit.
    if (a.numeric && a.text.size() != b.text.size())
        return a.text.size() < b.text.size() ? -1 : 1;
    const size_t common = std::min(a.text.size(), b.text.size());
    // Compares raw bytes, so case matters: "Z" (0x5A) sorts before "a" (0x61). When the common
    // part is equal, as in "beta" and "beta2", the shorter text ranks lower.
    const int bytes = std::memcmp(a.text.data(), b.text.data(), common);
    if (bytes != 0)
        return bytes;
    return Sign(static_cast<int64_t>(a.text.size()) - static_cast<int64_t>(b.text.size()));
}

bool SameCore(const SemanticVersion& a, const SemanticVersion& b)
{
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch;
}
}

int CompareVersions(const SemanticVersion& a, const SemanticVersion& b)
{
    // Widening to 64 bits comes before the subtraction, because the difference of two int32_t
    // values may not fit in 32 bits.
    if (a.major != b.major)
        return Sign(static_cast<int64_t>(a.major) - b.major);
    if (a.minor != b.minor)
        return Sign(static_cast<int64_t>(a.minor) - b.minor);
    if (a.patch != b.patch)
        return Sign(static_cast<int64_t>(a.patch) - b.patch);
    return ComparePrerelease(a, b);
}

int ComparePrerelease(const SemanticVersion& a, const SemanticVersion& b)
{
    const std::vector<PrereleaseIdentifier>& left = a.prereleaseIdentifiers;
    const std::vector<PrereleaseIdentifier>& right = b.prereleaseIdentifiers;
    // Exactly one side has a prerelease here, so 1.0.0 ranks above 1.0.0-alpha. Two empty lists
    // fall through to 0.
    if (left.empty() != right.empty())
        return left.empty() ? 1 : -1;
    const size_t pairs = std::min(left.size(), right.size());
    for (size_t i = 0; i < pairs; ++i)
    {
        const int order = CompareIdentifiers(left[i], right[i]);
        if (order != 0)
            return order;
    }
    // All shared positions are equal, so the longer list wins: "alpha" against "alpha.1" gives
    // Sign(1 - 2) = -1.
    return Sign(static_cast<int64_t>(left.size()) - static_cast<int64_t>(right.size()));
}

bool SemverComparator::IsSatisfiedBy(const SemanticVersion& candidate) const
{
    const int order = CompareVersions(candidate, version);
    switch (op)
    {
    case SemverOperator::Less:
        return order < 0;
    case SemverOperator::LessOrEqual:
        return order <= 0;
    case SemverOperator::Greater:
        return order > 0;
    case SemverOperator::GreaterOrEqual:
        return order >= 0;
    case SemverOperator::Equal:
        return order == 0;
    }
    return false;
}

// Reads an optional operator and a version, and adds to the set only on success. Without an
// operator the default Equal stays, so "1.2.3" alone asks for equal precedence. The token's value
// is cast directly, so it must hold a SemverOperator value.
SemverParseResult SemverRange::ParseComparator(SemverTokens& tokens, std::vector<SemverComparator>& set)
{
    SemverComparator comparator;
    if (tokens.NextIs(SemverTokenType::RangeOperator))
        comparator.op = static_cast<SemverOperator>(tokens.Take().value);
    tokens.SkipSpaces();
    const SemverParseResult result = ParseVersionCore(tokens, comparator.version);
    if (!result.Ok())
        return result;
    set.push_back(std::move(comparator));
    return {tokens.Next().position, SemverError::None};
}

SemverParseResult SemverRange::Parse(std::string_view text, SemverRange& range)
{
    range.m_Sets.clear();
    SemverTokens tokens;
    const SemverParseResult tokenized = tokens.Tokenize(text);
    if (!tokenized.Ok())
        return tokenized;
    for (;;)
    {
        std::vector<SemverComparator> set;
        // The body runs before the test, so a stored set has at least one comparator. This matters
        // because all_of over an empty set would accept every release version. ">=1.0.0 <2.0.0 ||
        // 3.0.0" yields a set of two and a set of one.
        do
        {
            tokens.SkipSpaces();
            const SemverParseResult comparator = ParseComparator(tokens, set);
            if (!comparator.Ok())
                return comparator;
            tokens.SkipSpaces();
        } while (tokens.NextIs(SemverTokenType::RangeOperator) || tokens.NextIs(SemverTokenType::Digit));
        range.m_Sets.push_back(std::move(set));
        tokens.SkipSpaces();
        if (!tokens.NextIs(SemverTokenType::LogicalOr))
            break;
        tokens.Take();
    }
    const SemverToken& rest = tokens.Next();
    if (rest.type != SemverTokenType::End)
        return {rest.position, SemverError::InvalidArgument};
    return {rest.position, SemverError::None};
}

bool SemverRange::IsSatisfiedBy(const SemanticVersion& version) const
{
    const bool hasPrerelease = !version.prerelease.empty();
    for (const std::vector<SemverComparator>& set : m_Sets)
    {
        // For 1.2.3-beta, the set ">=1.0.0" is skipped although the order alone would hold, while
        // ">=1.2.3-alpha" is tried because it names a prerelease of 1.2.3.
        if (hasPrerelease && std::none_of(set.begin(), set.end(), [&](const SemverComparator& comparator) {
                return !comparator.version.prerelease.empty() && SameCore(comparator.version, version);
            }))
            continue;
        if (std::all_of(set.begin(), set.end(),
                        [&](const SemverComparator& comparator) { return comparator.IsSatisfiedBy(version); }))
            return true;
    }
    return false;
}
