/*
 * Checks the comparison nodes for strings, numbers, booleans, Unix and ISO times, JSON arrays and
 * JSON objects against tables of properties and expected answers. Answers turns table rows into
 * NodeCase values through Answer, which also builds the expected log, so a row that gives the
 * right answer with a stray warning is meant to fail too. Rows that should warn bypass Answers and
 * hand their warning lines to Answer directly. The ISO time tests also depend on the process's TZ
 * variable, which a TimeZone object holds for the length of the test; the daylight saving test
 * drives a probe itself and looks at the result alone.
 */
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/nodes/NodeCases.h"
#include "support/nodes/NodeProbe.h"

namespace
{
using Properties = std::map<std::string, std::string>;

// One table row, filled by position: the properties first, then the expected text of "Result". A
// property left out of the map is really absent from the node, which is not the same as an empty
// one: {} tests the default mode with no value at all.
struct Case
{
    Properties properties; // "comparisonMode", "Value", "CompareTo"
    // Not owned; the rows point it at string literals, which outlive the tables.
    const char* result;
};

// Every execution publishes its answer and ends its log with one debug line naming the mode; only
// an unknown mode or a failing pattern warns before it.
NodeCase Answer(const std::string& type, const Properties& properties, const std::string& result,
                std::vector<NodeLogLine> warnings = {})
{
    // An absent mode is logged as "exists", while a mode set to the empty text is logged as that
    // empty text. With type "StringCompare", no properties and result "false", the line reads
    // "StringCompare node mode: exists result: false".
    auto mode = properties.find("comparisonMode");
    const std::string modeText = mode == properties.end() ? "exists" : mode->second;
    // The debug line goes in after the caller's warnings because the expected lines are listed in
    // the order the node logs them.
    warnings.push_back(DebugLine(type + " node mode: " + modeText + " result: " + result));
    return {type, properties, {{"Result", result}}, std::move(warnings)};
}

// For rows that must run without a warning: Answer gets no warning lines, so the debug line is the
// only one expected. A row that should warn has to call Answer itself.
std::vector<NodeCase> Answers(const std::string& type, const std::vector<Case>& cases)
{
    std::vector<NodeCase> answers;
    for (const Case& c : cases)
        answers.push_back(Answer(type, c.properties, c.result));
    return answers;
}

// A mode unknown to the type warns and answers false; other types' modes and other cases count
// as unknown.
std::vector<NodeCase> UnknownModeAnswers(const std::string& type, const std::string& foreignMode)
{
    std::vector<NodeCase> answers;
    // The empty mode is set explicitly here, so it must be refused and not fall back to "exists".
    // "EXISTS" shows that mode names are case-sensitive, and the caller's foreignMode supplies a
    // name that looks plausible but is not one of this type's own. Value is "1" in these rows, so
    // a node that wrongly fell back to "exists" would have something to find.
    for (const std::string& mode : {std::string(), std::string("EXISTS"), foreignMode})
        answers.push_back(Answer(type, {{"comparisonMode", mode}, {"Value", "1"}}, "false",
                                 {WarnLine(type + ": Unknown comparison mode: " + mode)}));
    return answers;
}

// Switches the process to another time zone for as long as the object lives and puts the former
// setting back when it goes. The environment belongs to the whole process, so code on other
// threads sees the change as well. Keep it as a named local declared before the nodes run; an
// unnamed temporary would restore the zone at the end of its own statement.
class TimeZone
{
public:
    explicit TimeZone(const char* zone)
    {
        const char* previous = std::getenv("TZ");
        m_Had = previous != nullptr;
        // The text is copied before setenv runs, since changing the variable may invalidate the
        // pointer getenv returned.
        if (m_Had)
            m_Previous = previous;
        setenv("TZ", zone, 1);
        // The C library keeps its own zone data derived from TZ; tzset makes it read the new
        // value, which not every time function does by itself.
        tzset();
    }
    // Runs on early exits from the test body too, so a failed fatal assertion does not leave the
    // zone behind for later tests.
    ~TimeZone()
    {
        // A variable that was unset must become unset again: an empty TZ is a setting of its own
        // and does not select the system's default zone.
        if (m_Had)
            setenv("TZ", m_Previous.c_str(), 1);
        else
            unsetenv("TZ");
        // Without this the C library could go on using the test's zone after the variable is
        // restored.
        tzset();
    }

private:
    // Tells an unset TZ from one set to the empty text, which m_Previous alone cannot do.
    bool m_Had = false;
    std::string m_Previous;
};
}

// Covers the plain text modes and the regular expression dialect. Bytes are compared as they are,
// so "abc" and "ABC" differ, and a single space is not empty. Missing operands act as empty texts:
// with neither set, is_equal_to is true, and contains, starts_with and their like succeed because
// an empty text is part of any text.
TEST(ComparisonNodesTest, StringModesCompareBytes)
{
    // The rows where CompareTo is longer than Value, such as "ab" against "abc", guard the prefix,
    // suffix and search modes against reading past the shorter text. In the regex rows, "^a..z$"
    // matches "a\xC3\xA9z" because each dot takes one byte of the two-byte character. "^b" matches
    // "a\nb" but not "abc", so the anchors work on lines and the search may start anywhere in the
    // value.
    const std::vector<Case> cases = {
        {{{"Value", "x"}}, "true"},
        {{}, "false"},
        {{{"comparisonMode", "is_equal_to"}}, "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "abc"}, {"CompareTo", "ABC"}}, "false"},
        {{{"comparisonMode", "is_not_equal_to"}, {"Value", "abc"}, {"CompareTo", "ABC"}}, "true"},
        {{{"comparisonMode", "does_not_exist"}}, "true"},
        {{{"comparisonMode", "is_empty"}, {"Value", " "}}, "false"},
        {{{"comparisonMode", "is_not_empty"}, {"Value", " "}}, "true"},
        {{{"comparisonMode", "contains"}, {"Value", "abc"}}, "true"},
        {{{"comparisonMode", "does_not_contain"}, {"Value", "abc"}}, "false"},
        {{{"comparisonMode", "contains"}, {"Value", "abc"}, {"CompareTo", "bc"}}, "true"},
        {{{"comparisonMode", "contains"}, {"Value", "ab"}, {"CompareTo", "abc"}}, "false"},
        {{{"comparisonMode", "does_not_contain"}, {"Value", "ab"}, {"CompareTo", "abc"}}, "true"},
        {{{"comparisonMode", "starts_with"}, {"Value", "abc"}, {"CompareTo", "ab"}}, "true"},
        {{{"comparisonMode", "starts_with"}, {"Value", "ab"}, {"CompareTo", "abc"}}, "false"},
        {{{"comparisonMode", "does_not_start_with"}, {"Value", "ab"}, {"CompareTo", "abc"}}, "true"},
        {{{"comparisonMode", "starts_with"}, {"Value", "ab"}}, "true"},
        {{{"comparisonMode", "ends_with"}, {"Value", "abc"}, {"CompareTo", "bc"}}, "true"},
        {{{"comparisonMode", "ends_with"}, {"Value", "bc"}, {"CompareTo", "abc"}}, "false"},
        {{{"comparisonMode", "does_not_end_with"}, {"Value", "abc"}, {"CompareTo", "ab"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "abc"}, {"CompareTo", "b"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "abc"}, {"CompareTo", "^b"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a\nb"}, {"CompareTo", "^b"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a\nb"}, {"CompareTo", "a$"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a\nb"}, {"CompareTo", "a.b"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a\rb"}, {"CompareTo", "a.b"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a\xC3\xA9z"}, {"CompareTo", "^a..z$"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "abc"}, {"CompareTo", "^abc$"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "abc"}, {"CompareTo", "B"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", ""}, {"CompareTo", ""}}, "true"},
        {{{"comparisonMode", "does_not_match_regex"}, {"Value", "abc"}, {"CompareTo", "x"}}, "true"},
        // Only a line feed ends a line; "." leaves out line feeds and carriage returns alone.
        {{{"comparisonMode", "matches_regex"}, {"Value", "a\rb"}, {"CompareTo", "^b"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a\rb"}, {"CompareTo", "a$"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a\r\nb"}, {"CompareTo", "a$"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a\r\nb"}, {"CompareTo", "\r$"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a\fb"}, {"CompareTo", "^a.b$"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "x\n"}, {"CompareTo", "^$"}}, "true"},
        // ECMAScript's own meaning where Perl's differs.
        {{{"comparisonMode", "matches_regex"}, {"Value", "a<b"}, {"CompareTo", "a\\<b"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "\v"}, {"CompareTo", "^\\v$"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "\n"}, {"CompareTo", "\\v"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "\n"}, {"CompareTo", "^[^]$"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a]"}, {"CompareTo", "[]a]"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "\b"}, {"CompareTo", "[\\b]"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "A\n"}, {"CompareTo", "^\\x41\\u000A\\cJ?$"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "abab-b"}, {"CompareTo", "^(?:ab)+-(?=b)(?!a)\\w$"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "aaab"}, {"CompareTo", "^(a)\\1+?a*b$"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "x9"}, {"CompareTo", "^[[:alpha:]][[:digit:]]$"}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "aa"}, {"CompareTo", "^a{1,2}$"}}, "true"},
    };
    // Several regex rows pin readings that a Perl-style engine would get wrong by default. "[]a]"
    // is an empty class followed by "a]", so it can match nothing, whereas Perl reads a class
    // holding "]" and "a". "[^]" is any character, line feed included. "\v" is the vertical tab
    // alone, so it must not match a line feed. "x\n" matches "^$" because an empty line follows
    // the last line feed.
    ExpectNodeCases(Answers("StringCompare", cases));
    // "Contains" differs from a real mode of this type only in its capital letter, so it must be
    // refused like "EXISTS".
    ExpectNodeCases(UnknownModeAnswers("StringCompare", "Contains"));
}

// A pattern that does not compile, or a search past the matcher's limits, answers as if nothing
// matched and warns; a very long value neither crashes nor hangs.
TEST(ComparisonNodesTest, RegexFailuresWarnAndAnswerAsNoMatch)
{
    // Long enough to strain a matcher that recurses per character. For "(a|aa)*c" it is also the
    // worst case: there is no "c" to find, and the run of "a" can be split into ones and twos in
    // exponentially many ways, so plain backtracking would not end in useful time.
    const std::string longValue(200000, 'a');
    // The values are mostly ones the pattern would match under Perl's rules: "(?i)abc" would match
    // "ABC", and "a{" would match itself literally. An answer of "false" together with the warning
    // therefore shows that the pattern was refused, not merely that it found nothing. The rows
    // with does_not_match_regex answer "true", since a failure counts as no match and the mode
    // then negates it.
    const std::vector<Case> cases = {
        {{{"comparisonMode", "matches_regex"}, {"Value", "abc"}, {"CompareTo", "("}}, "false"},
        {{{"comparisonMode", "does_not_match_regex"}, {"Value", "abc"}, {"CompareTo", "("}}, "true"},
        {{{"comparisonMode", "matches_regex"}, {"Value", longValue}, {"CompareTo", "(a|aa)*c"}}, "false"},
        {{{"comparisonMode", "does_not_match_regex"}, {"Value", longValue}, {"CompareTo", "(a|aa)*c"}}, "true"},
        // Perl's constructs are no ECMAScript.
        {{{"comparisonMode", "matches_regex"}, {"Value", "ABC"}, {"CompareTo", "(?i)abc"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "abc"}, {"CompareTo", "\\Aabc\\z"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "abc"}, {"CompareTo", "\\Qabc\\E"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "aab"}, {"CompareTo", "a++b"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "aab"}, {"CompareTo", "a{2}+b"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "ab"}, {"CompareTo", "(?<=a)b"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "ab"}, {"CompareTo", "(?<x>a)b"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "ab"}, {"CompareTo", "(?#note)ab"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "ab"}, {"CompareTo", "(?>a)b"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "ab"}, {"CompareTo", "(*FAIL)|ab"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a b"}, {"CompareTo", "a\\hb"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a"}, {"CompareTo", "^*a"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a{"}, {"CompareTo", "a{"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a1"}, {"CompareTo", "(a)[\\1]"}}, "false"},
        {{{"comparisonMode", "matches_regex"}, {"Value", "a"}, {"CompareTo", "\\x4"}}, "false"},
    };
    // Built by hand because these rows warn. The warning quotes the pattern and has the same
    // wording for a pattern that does not compile and for a search that hits a limit. at() throws
    // when the key is absent, so a row added to this table must set CompareTo.
    std::vector<NodeCase> answers;
    for (const Case& c : cases)
        answers.push_back(Answer("StringCompare", c.properties, c.result,
                                 {WarnLine("StringCompare: Invalid regex pattern: " + c.properties.at("CompareTo"))}));
    // A long value that the matcher can search answers normally.
    answers.push_back(
        Answer("StringCompare",
               {{"comparisonMode", "matches_regex"}, {"Value", longValue + "\nb"}, {"CompareTo", "^(a+)$"}}, "true"));
    // The last case shows that length alone is no failure: "^(a+)$" matches the first line of
    // 200000 letters, since "$" holds before the line feed, and no warning is expected.
    ExpectNodeCases(answers);
}

// The tolerance serves equality and the two "or equal" modes, while the strict modes compare
// directly. So 1.0000000000001 against 1, a difference of about 1e-13, is equal to, greater than,
// and less than or equal to 1 all at once. Do not expect exactly one of less, equal and greater to
// hold.
TEST(ComparisonNodesTest, NumberModesUseATolerance)
{
    // Numbers are read from the front of the text: "12abc" is 12 and " 5" is 5. "abc" has no
    // number and "1e400" overflows a double, so both count as absent; absent answers "true" to
    // is_empty and is_not_equal_to. A CompareTo that is left out acts as 0, which is why 0.5 is
    // greater, but one that is set to "x" is unreadable and does not become 0.
    const std::vector<Case> cases = {
        {{{"comparisonMode", "is_equal_to"}, {"Value", "0.30000000000000004"}, {"CompareTo", "0.3"}}, "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "1.0000000000001"}, {"CompareTo", "1"}}, "true"},
        {{{"comparisonMode", "is_greater_than"}, {"Value", "1.0000000000001"}, {"CompareTo", "1"}}, "true"},
        {{{"comparisonMode", "is_less_than_or_equal_to"}, {"Value", "1.0000000000001"}, {"CompareTo", "1"}}, "true"},
        {{{"comparisonMode", "is_greater_than_or_equal_to"}, {"Value", "0.9999999999999"}, {"CompareTo", "1"}}, "true"},
        {{{"comparisonMode", "is_less_than"}, {"Value", "1"}, {"CompareTo", "2"}}, "true"},
        {{{"comparisonMode", "is_not_equal_to"}, {"Value", "1"}, {"CompareTo", "2"}}, "true"},
        {{{"comparisonMode", "is_greater_than"}, {"Value", "12abc"}, {"CompareTo", "11"}}, "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", " 5"}, {"CompareTo", "5"}}, "true"},
        {{{"Value", "abc"}}, "false"},
        {{{"comparisonMode", "is_empty"}, {"Value", "abc"}}, "true"},
        {{{"comparisonMode", "is_not_equal_to"}, {"Value", "abc"}}, "true"},
        {{{"comparisonMode", "is_greater_than"}, {"Value", "abc"}}, "false"},
        {{{"comparisonMode", "is_not_equal_to"}, {"Value", "1"}, {"CompareTo", "x"}}, "true"},
        {{{"Value", "1e400"}}, "false"},
        {{{"comparisonMode", "is_greater_than"}, {"Value", "0.5"}}, "true"},
        {{{"Value", "nan"}}, "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "nan"}}, "false"},
        {{{"comparisonMode", "is_not_equal_to"}, {"Value", "nan"}}, "false"},
        {{{"comparisonMode", "is_greater_than_or_equal_to"}, {"Value", "nan"}}, "false"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "inf"}, {"CompareTo", "inf"}}, "false"},
        {{{"comparisonMode", "is_not_equal_to"}, {"Value", "inf"}, {"CompareTo", "inf"}}, "false"},
        {{{"comparisonMode", "is_greater_than_or_equal_to"}, {"Value", "inf"}, {"CompareTo", "inf"}}, "true"},
        {{{"comparisonMode", "is_less_than_or_equal_to"}, {"Value", "inf"}, {"CompareTo", "inf"}}, "true"},
    };
    // "nan" does exist as a number, yet both equality modes answer "false" for it, because a
    // comparison with NaN never holds. Infinity behaves the same way under equality, since inf
    // minus inf is NaN, while the "or equal" modes still accept two infinities, which compare
    // equal directly. Rewriting is_not_equal_to as the negation of is_equal_to would break these
    // rows.
    ExpectNodeCases(Answers("NumberCompare", cases));
    ExpectNodeCases(UnknownModeAnswers("NumberCompare", "is_after"));
}

// "YES", "1" and "True" read as true regardless of case, but "on" and " true" do not: the word
// must match whole, without surrounding blanks.
TEST(ComparisonNodesTest, BooleanModesReadTheBooleanRule)
{
    // A missing operand reads as false, so is_false holds with no value, "no" equals an absent
    // CompareTo, and "1" differs from it. Existence is judged separately from truth: "no" exists
    // although it is false, and a value that is not set is empty.
    const std::vector<Case> cases = {
        {{{"comparisonMode", "is_true"}, {"Value", "YES"}}, "true"},
        {{{"comparisonMode", "is_true"}, {"Value", "on"}}, "false"},
        {{{"comparisonMode", "is_true"}, {"Value", " true"}}, "false"},
        {{{"comparisonMode", "is_false"}}, "true"},
        {{}, "false"},
        {{{"Value", "no"}}, "true"},
        {{{"comparisonMode", "is_empty"}}, "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "no"}}, "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "1"}, {"CompareTo", "True"}}, "true"},
        {{{"comparisonMode", "is_not_equal_to"}, {"Value", "1"}}, "true"},
    };
    ExpectNodeCases(Answers("BooleanCompare", cases));
    ExpectNodeCases(UnknownModeAnswers("BooleanCompare", "contains"));
}

// The texts are read as whole seconds up to the first character that is not part of an integer:
// "1700000000.9" loses its fraction and "1.7e9" is simply 1. Negative values lie before the epoch
// and are valid.
TEST(ComparisonNodesTest, UnixTimestampsAreSignedIntegers)
{
    // 0 is a real timestamp and exists. 9223372036854775808 is one more than the largest signed
    // 64-bit integer, so it counts as absent instead of being clamped. An absent CompareTo acts as
    // 0, which puts -5 before it, but "x" is unreadable: 1 is not after "x", though it would be
    // after 0.
    const std::vector<Case> cases = {
        {{{"Value", "0"}}, "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "1700000000.9"}, {"CompareTo", "1700000000"}}, "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "1.7e9"}, {"CompareTo", "1"}}, "true"},
        {{{"Value", "9223372036854775808"}}, "false"},
        {{{"comparisonMode", "is_not_equal_to"}, {"Value", "9223372036854775808"}}, "true"},
        {{{"comparisonMode", "is_before"}, {"Value", "-5"}}, "true"},
        {{{"comparisonMode", "is_after_or_equal_to"}, {"Value", "0"}}, "true"},
        {{{"comparisonMode", "is_before_or_equal_to"}, {"Value", "1"}}, "false"},
        {{{"comparisonMode", "is_after"}, {"Value", "1"}, {"CompareTo", "x"}}, "false"},
    };
    ExpectNodeCases(Answers("DateTimeCompareUnix", cases));
    ExpectNodeCases(UnknownModeAnswers("DateTimeCompareUnix", "is_greater_than"));
}

// Local times are read in the process's zone, as standard time; "Z" and offsets name the instant.
TEST(ComparisonNodesTest, IsoDateTimesHonourZonesAndReadLocalStandardTime)
{
    // POSIX zone strings count the offset from local time to UTC, so the minus sign means east of
    // Greenwich. Here 10:30Z is 12:30 local time.
    const TimeZone zone("XST-2"); // two hours ahead of UTC, no daylight saving
    // An offset is subtracted to reach UTC: 10:30+02:00 and 05:30-0300 are both 08:30Z. Fractions
    // of a second are dropped. Days past the end of a month roll over, so February 31 in the leap
    // year 2024, two days past the 29th, is March 2, but month 13 is refused. 02:00 local time on
    // 1970-01-01 is instant 0 in this zone and must still exist. With CompareTo missing,
    // is_not_equal_to is true and is_after is false.
    const std::vector<Case> cases = {
        {{{"comparisonMode", "is_equal_to"}, {"Value", "2024-01-15"}, {"CompareTo", "2024-01-15T00:00:00"}}, "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "2024-01-15T10:30:00Z"}, {"CompareTo", "2024-01-15T12:30:00"}},
         "true"},
        {{{"comparisonMode", "is_equal_to"},
          {"Value", "2024-01-15T10:30:00+02:00"},
          {"CompareTo", "2024-01-15T08:30:00Z"}},
         "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "2024-01-15T05:30:00-0300"}, {"CompareTo", "2024-01-15T08:30Z"}},
         "true"},
        {{{"comparisonMode", "is_equal_to"},
          {"Value", "2024-01-15T10:30:00.750Z"},
          {"CompareTo", "2024-01-15T10:30:00Z"}},
         "true"},
        {{{"comparisonMode", "is_equal_to"},
          {"Value", "2024-01-15T10:30:00.750"},
          {"CompareTo", "2024-01-15T10:30:00"}},
         "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "2024-01-15 10:30:00"}, {"CompareTo", "2024-01-15T10:30:00"}},
         "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "2024-01-15T10:30"}, {"CompareTo", "2024-01-15T10:30:00"}},
         "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "2024-01-15T10"}, {"CompareTo", "2024-01-15T10:00:00"}}, "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "2024-1-5"}, {"CompareTo", "2024-01-05"}}, "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "2024-02-31"}, {"CompareTo", "2024-03-02"}}, "true"},
        {{{"comparisonMode", "is_equal_to"}, {"Value", "2024-02-31T00:00:00Z"}, {"CompareTo", "2024-03-02T00:00:00Z"}},
         "true"},
        {{{"comparisonMode", "is_after"}, {"Value", "2024-01-15T00:00:01Z"}, {"CompareTo", "2024-01-15T00:00:00Z"}},
         "true"},
        {{{"comparisonMode", "is_before"}, {"Value", "1969-12-31T23:59:59Z"}, {"CompareTo", "1970-01-01T00:00:00Z"}},
         "true"},
        {{{"Value", "1970-01-01T00:00:00Z"}}, "true"},
        {{{"Value", "1970-01-01T02:00:00"}}, "true"},
        {{{"Value", "15/01/2024"}}, "false"},
        {{{"Value", "2024-13-01"}}, "false"},
        {{}, "false"},
        {{{"comparisonMode", "is_not_equal_to"}, {"Value", "2024-01-15"}}, "true"},
        {{{"comparisonMode", "is_after"}, {"Value", "2024-01-15"}}, "false"},
    };
    ExpectNodeCases(Answers("DateTimeCompareISO", cases));
}

// In a zone with daylight saving, a time without a zone still reads as standard time.
TEST(ComparisonNodesTest, IsoLocalTimesIgnoreDaylightSaving)
{
    // Standard time is one hour ahead of UTC and daylight time two, from the last Sunday of March
    // to the last Sunday of October, so the July date below falls inside daylight time.
    const TimeZone zone("XST-1XDT,M3.5.0,M10.5.0/3");
    NodeProbe probe;
    NodeProbeResult result = probe.Run(
        "DateTimeCompareISO",
        {{"comparisonMode", "is_equal_to"}, {"Value", "2024-07-15T12:00:00"}, {"CompareTo", "2024-07-15T11:00:00Z"}});
    // Noon read as standard time is 11:00Z, the instant compared with; read as daylight time it
    // would be 10:00Z and the answer would be "false".
    EXPECT_EQ(result.outputs["Result"], "true");
}

// Separates three things: whether a value is set, whether it is a JSON array, and what the array
// holds. Text that is no array still exists but counts as empty and contains nothing, which goes
// for objects, trailing commas and comments too, so the parsing is strict apart from surrounding
// blanks.
TEST(ComparisonNodesTest, ArrayModesReadJsonArrays)
{
    // contains reads CompareTo as JSON where it can, and otherwise as plain text: 2.0 equals the
    // element 2, "\"2\"" is a string and does not, and a bare a finds the string "a". Elements are
    // compared whole, so [1,2] is found in [[1,2],3] but not in [1,2] itself, and the order of an
    // object's keys does not matter. A missing CompareTo finds only an empty string element.
    const std::vector<Case> cases = {
        {{{"comparisonMode", "is_not_empty"}, {"Value", "[1,2,3]"}}, "true"},
        {{{"comparisonMode", "length_equal_to"}, {"Value", "[1,2,3]"}, {"CompareTo", "3"}}, "true"},
        {{{"comparisonMode", "length_greater_than"}, {"Value", "[1,2,3]"}, {"CompareTo", "2"}}, "true"},
        {{{"comparisonMode", "contains"}, {"Value", "[1,2,3]"}, {"CompareTo", "2"}}, "true"},
        {{{"comparisonMode", "contains"}, {"Value", "[1,2,3]"}, {"CompareTo", "2.0"}}, "true"},
        {{{"comparisonMode", "contains"}, {"Value", "[1,2,3]"}, {"CompareTo", "\"2\""}}, "false"},
        {{{"comparisonMode", "contains"}, {"Value", "[\"a\",\"b\"]"}, {"CompareTo", "a"}}, "true"},
        {{{"comparisonMode", "contains"}, {"Value", "[\"a\",\"b\"]"}, {"CompareTo", "\"a\""}}, "true"},
        {{{"Value", "[]"}}, "true"},
        {{{"comparisonMode", "is_empty"}, {"Value", "[]"}}, "true"},
        {{{"comparisonMode", "length_equal_to"}, {"Value", "[]"}, {"CompareTo", "0"}}, "true"},
        {{{"Value", "{\"a\":1}"}}, "true"},
        {{{"comparisonMode", "is_empty"}, {"Value", "{\"a\":1}"}}, "true"},
        {{{"comparisonMode", "contains"}, {"Value", "{\"a\":1}"}, {"CompareTo", "1"}}, "false"},
        {{{"comparisonMode", "does_not_contain"}, {"Value", "{\"a\":1}"}, {"CompareTo", "1"}}, "true"},
        {{{"comparisonMode", "length_not_equal_to"}, {"Value", "{\"a\":1}"}, {"CompareTo", "1"}}, "true"},
        {{{"comparisonMode", "is_empty"}, {"Value", "[1,2,]"}}, "true"},
        {{{"comparisonMode", "is_empty"}, {"Value", "[1] // note"}}, "true"},
        {{{"Value", "not json"}}, "true"},
        {{{"comparisonMode", "is_empty"}, {"Value", "not json"}}, "true"},
        {{{"comparisonMode", "is_not_empty"}, {"Value", " \n[1]\t "}}, "true"},
        {{}, "false"},
        {{{"comparisonMode", "is_empty"}}, "true"},
        {{{"comparisonMode", "does_not_contain"}}, "true"},
        {{{"comparisonMode", "length_less_than"}, {"Value", "[1,2]"}, {"CompareTo", "abc"}}, "false"},
        {{{"comparisonMode", "length_not_equal_to"}, {"Value", "[1,2]"}, {"CompareTo", "abc"}}, "true"},
        {{{"comparisonMode", "length_equal_to"}, {"Value", "[1,2]"}, {"CompareTo", "2 items"}}, "true"},
        {{{"comparisonMode", "length_less_than_or_equal_to"}, {"Value", "[1,2]"}, {"CompareTo", "-1"}}, "false"},
        {{{"comparisonMode", "length_not_equal_to"}, {"Value", "[1,2]"}, {"CompareTo", "-1"}}, "true"},
        {{{"comparisonMode", "length_less_than"}, {"Value", "[1,2]"}, {"CompareTo", "18446744073709551615"}}, "true"},
        {{{"comparisonMode", "length_less_than"}, {"Value", "[1,2]"}, {"CompareTo", "18446744073709551616"}}, "false"},
        {{{"comparisonMode", "length_greater_than_or_equal_to"}, {"Value", "[1,2]"}, {"CompareTo", "2"}}, "true"},
        {{{"comparisonMode", "contains"}, {"Value", "[\"\",1]"}}, "true"},
        {{{"comparisonMode", "contains"}, {"Value", "[1]"}}, "false"},
        {{{"comparisonMode", "contains"}, {"Value", "[[1,2],3]"}, {"CompareTo", "[1,2]"}}, "true"},
        {{{"comparisonMode", "contains"}, {"Value", "[1,2]"}, {"CompareTo", "[1,2]"}}, "false"},
        {{{"comparisonMode", "contains"}, {"Value", "[null]"}, {"CompareTo", "null"}}, "true"},
        {{{"comparisonMode", "contains"}, {"Value", "[{\"b\":2,\"a\":1}]"}, {"CompareTo", "{\"a\":1,\"b\":2}"}},
         "true"},
    };
    // Lengths are read as unsigned 64-bit integers from the front of the text, so "2 items" is 2.
    // 18446744073709551615 is the largest that fits; one more, a negative number or "abc" gives no
    // usable length, and then the ordering modes answer "false" while length_not_equal_to answers
    // "true". An object has no length either, so {"a":1} is not of length 1.
    ExpectNodeCases(Answers("ArrayCompare", cases));
    ExpectNodeCases(UnknownModeAnswers("ArrayCompare", "length_equals"));
}

// Mirrors the array rules for objects: an array or text that is not JSON exists but is empty, {}
// exists and is empty, and only a missing value does not exist.
TEST(ComparisonNodesTest, ObjectModesReadJsonObjects)
{
    const std::vector<Case> cases = {
        {{{"Value", "{}"}}, "true"},
        {{{"comparisonMode", "is_empty"}, {"Value", "{}"}}, "true"},
        {{{"comparisonMode", "is_not_empty"}, {"Value", "{\"a\":1}"}}, "true"},
        {{{"comparisonMode", "is_empty"}, {"Value", "[1]"}}, "true"},
        {{{"Value", "x"}}, "true"},
        {{{"comparisonMode", "is_empty"}, {"Value", "x"}}, "true"},
        {{{"comparisonMode", "does_not_exist"}}, "true"},
    };
    ExpectNodeCases(Answers("ObjectCompare", cases));
    ExpectNodeCases(UnknownModeAnswers("ObjectCompare", "contains"));
}
