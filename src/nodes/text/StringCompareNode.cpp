/*
 * Answers one question about two texts, chosen by a mode key. Compare wraps Value and CompareTo in
 * a Texts and passes it with kModes to AnswerMode; Definition builds the node's mode option from
 * the same table, so what is offered and what is evaluated come from one list. The tests are pure
 * functions of the two texts, except that the regex rows log a warning when the pattern cannot be
 * used.
 */
#include "nodes/text/StringCompareNode.h"

#include <exception>
#include <optional>
#include <string>

#include <boost/regex.hpp>

#include "core/Logger.h"
#include "nodes/text/EcmaScriptPattern.h"

namespace
{
// Holds references, so it must not outlive the two strings; the temporary built in Compare lasts
// until its call to AnswerMode has finished.
struct Texts
{
    const std::string& value;
    const std::string& pattern; // CompareTo
};

// compare cuts its count to the length of Value, so a Value shorter than CompareTo is simply
// unequal. An empty CompareTo is a prefix of every text.
bool StartsWith(const Texts& t) { return t.value.compare(0, t.pattern.size(), t.pattern) == 0; }

bool EndsWith(const Texts& t)
{
    // The size test must come first: for "ab" and "abc" the unsigned 2 - 3 would wrap, and compare
    // throws on a position past the end.
    return t.value.size() >= t.pattern.size() &&
           t.value.compare(t.value.size() - t.pattern.size(), t.pattern.size(), t.pattern) == 0;
}

// Whether CompareTo, as a pattern, matches somewhere in Value; nothing when the pattern does not
// compile or the search exceeds the matcher's limits, which is warned about and counts as no match.
std::optional<bool> PatternFound(const Texts& t)
{
    // Both compiling and searching can throw, so both sit inside the try. A refused rewrite and a
    // caught exception then meet at the same warning.
    try
    {
        // Boost's ECMAScript is Perl, with its own line ends and constructs: the pattern is checked
        // against the ECMAScript grammar and rewritten with the line rules spelt out.
        if (const std::optional<std::string> boostPattern = EcmaScriptToBoostPattern(t.pattern))
        {
            const boost::regex expression(*boostPattern, boost::regex::perl);
            return boost::regex_search(t.value, expression);
        }
    }
    catch (const std::exception&)
    {
    }
    Logger::Instance().LogFlow(LogLevelWarn, "StringCompare: Invalid regex pattern: " + t.pattern);
    return std::nullopt;
}

// An unusable pattern makes "matches_regex" false and "does_not_match_regex" true. An empty
// CompareTo is found at position 0, so "contains" is true even for an empty Value.
const ComparisonMode<Texts> kModes[] = {
    {"exists", "Exists", [](const Texts& t) { return !t.value.empty(); }},
    {"does_not_exist", "Does Not Exist", [](const Texts& t) { return t.value.empty(); }},
    {"is_empty", "Is Empty", [](const Texts& t) { return t.value.empty(); }},
    {"is_not_empty", "Is Not Empty", [](const Texts& t) { return !t.value.empty(); }},
    {"is_equal_to", "Is Equal To", [](const Texts& t) { return t.value == t.pattern; }},
    {"is_not_equal_to", "Is Not Equal To", [](const Texts& t) { return t.value != t.pattern; }},
    {"contains", "Contains", [](const Texts& t) { return t.value.find(t.pattern) != std::string::npos; }},
    {"does_not_contain", "Does Not Contain", [](const Texts& t) { return t.value.find(t.pattern) == std::string::npos; }},
    {"starts_with", "Starts With", StartsWith},
    {"does_not_start_with", "Does Not Start With", [](const Texts& t) { return !StartsWith(t); }},
    {"ends_with", "Ends With", EndsWith},
    {"does_not_end_with", "Does Not End With", [](const Texts& t) { return !EndsWith(t); }},
    {"matches_regex", "Matches Regex", [](const Texts& t) { return PatternFound(t).value_or(false); }},
    {"does_not_match_regex", "Does Not Match Regex", [](const Texts& t) { return !PatternFound(t).value_or(false); }},
};
}

NodeDefinition StringCompareNodeType::Definition()
{
    return {.type = "StringCompare",
            .name = "String Compare",
            .category = "Comparison",
            .inputs = {{"Value", "string"}, {"CompareTo", "string"}},
            .outputs = {{"Result", "boolean"}},
            .color = {100, 150, 200},
            .options = {ComparisonModeOption("StringCompare", kModes)}};
}

std::optional<bool> StringCompareNodeType::Compare(const std::string& mode, const std::string& value,
                                                   const std::string& compareTo) const
{
    return AnswerMode(kModes, mode, Texts{value, compareTo});
}
