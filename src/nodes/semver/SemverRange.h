#pragma once

#include <string_view>
#include <vector>

#include "nodes/semver/SemanticVersion.h"

// Precedence of Semantic Versioning 2.0.0 and matching against ranges of plain comparators.
// Everything here is pure: no logging, no exceptions for bad input, no shared state.

// Negative when a has lower precedence than b, zero when equal, positive when higher. Only the
// sign carries meaning. Build metadata never takes part.
int CompareVersions(const SemanticVersion& a, const SemanticVersion& b);
// The same over the prerelease identifiers alone: no prerelease ranks above any prerelease.
int ComparePrerelease(const SemanticVersion& a, const SemanticVersion& b);

struct SemverComparator
{
    SemanticVersion version;
    SemverOperator op = SemverOperator::Equal;

    bool IsSatisfiedBy(const SemanticVersion& candidate) const;
};

// Comparator sets joined by "||"; each set is a list of comparators that must all hold, written
// one after another with optional spaces between ("<" directly after a version starts the next).
class SemverRange
{
public:
    // The whole text must be a range: text left after the last set that parsed ("1.0.0 - 2.0.0",
    // ">=1.0.0 foo") makes it invalid, so a range the grammar does not know never matches by half.
    // On failure the range's content is unspecified.
    static SemverParseResult Parse(std::string_view text, SemverRange& range);

    // A version satisfies the range through the first set whose comparators all hold; a version
    // with a prerelease only through a set that names a prerelease of its own major.minor.patch.
    bool IsSatisfiedBy(const SemanticVersion& version) const;

    const std::vector<std::vector<SemverComparator>>& Sets() const { return m_Sets; }

private:
    static SemverParseResult ParseComparator(SemverTokens& tokens, std::vector<SemverComparator>& set);

    std::vector<std::vector<SemverComparator>> m_Sets;
};
