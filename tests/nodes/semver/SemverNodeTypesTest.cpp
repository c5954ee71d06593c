/*
 * Runs the semver nodes through tables of inputs, expected outputs and expected log lines. Most
 * tests build rows of node type, inputs, outputs and warnings and hand them to ExpectNodeCases, so
 * a row without log lines also states that the node stays quiet. Bad input is expected to give
 * neutral or empty outputs, in most nodes with one warning that names the node type. The last test
 * leaves the tables and drives each registered handler directly, to check the error slot and the
 * stored session state as well.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/NodeExecutionContext.h"
#include "nodes/semver/SemanticVersion.h"
#include "nodes/semver/SemverNodes.h"
#include "support/LogCapture.h"
#include "support/nodes/NodeCases.h"
#include "support/nodes/NodeProbe.h"

namespace
{
using Values = std::map<std::string, std::string>;

// The numbers are passed as text because outputs are compared as strings.
Values ParseOutputs(const std::string& major, const std::string& minor, const std::string& patch,
                    const std::string& prerelease, const std::string& build, const std::string& text)
{
    return {{"Major", major},           {"Minor", minor}, {"Patch", patch},
            {"Prerelease", prerelease}, {"Build", build}, {"VersionString", text}};
}

// The three flags and the word are given separately because an invalid comparison is a fourth
// outcome, in which no flag is true.
Values CompareOutputs(const std::string& equal, const std::string& greater, const std::string& less,
                      const std::string& comparison)
{
    return {{"IsEqual", equal}, {"IsGreater", greater}, {"IsLess", less}, {"Comparison", comparison}};
}

// Wraps each text as a warning line and keeps the order. An empty list gives no lines, which is
// how a row says that nothing may be logged.
std::vector<NodeLogLine> WarnLines(const std::vector<std::string>& warnings)
{
    std::vector<NodeLogLine> lines;
    for (const std::string& warning : warnings)
        lines.push_back(WarnLine(warning));
    return lines;
}
}

TEST(SemverParseNodeTest, WritesEveryComponentOrNeutralOutputs)
{
    // A refused version must clear all six outputs, VersionString included, so the bad text
    // appears in the warning but is not passed on to later nodes. The largest number accepted is
    // 2147483647; one more is refused like a malformed text, with the same message.
    const Values neutral = ParseOutputs("0", "0", "0", "", "", "");
    ExpectNodeCases({
        {"SemverParse", {{"Version", "1.2.3"}}, ParseOutputs("1", "2", "3", "", "", "1.2.3"), {}},
        {"SemverParse",
         {{"Version", "1.0.0-alpha.1+build.5"}},
         ParseOutputs("1", "0", "0", "alpha.1", "build.5", "1.0.0-alpha.1+build.5"),
         {}},
        {"SemverParse",
         {{"Version", "1.0.0+exp.sha"}},
         ParseOutputs("1", "0", "0", "", "exp.sha", "1.0.0+exp.sha"),
         {}},
        {"SemverParse",
         {{"Version", "2147483647.0.0"}},
         ParseOutputs("2147483647", "0", "0", "", "", "2147483647.0.0"),
         {}},
        // An empty version is quiet here, unlike the other one-version nodes.
        {"SemverParse", {}, neutral, {}},
        {"SemverParse", {{"Version", ""}}, neutral, {}},
        {"SemverParse", {{"Version", "1.2"}}, neutral, {WarnLine("SemverParse: Invalid version string: 1.2")}},
        {"SemverParse", {{"Version", "01.2.3"}}, neutral, {WarnLine("SemverParse: Invalid version string: 01.2.3")}},
        {"SemverParse", {{"Version", "1.2.3 "}}, neutral, {WarnLine("SemverParse: Invalid version string: 1.2.3 ")}},
        {"SemverParse",
         {{"Version", "2147483648.0.0"}},
         neutral,
         {WarnLine("SemverParse: Invalid version string: 2147483648.0.0")}},
        {"SemverParse",
         {{"Version", "99999999999999999999.0.0"}},
         neutral,
         {WarnLine("SemverParse: Invalid version string: 99999999999999999999.0.0")}},
    });
}

TEST(SemverValidateNodeTest, TellsValidityWithoutEverWarning)
{
    // A false answer is the normal result of this node, so no row expects a log line, not even the
    // rows with an empty or an absent version. That differs from the reader nodes, which warn on
    // both.
    std::vector<NodeCase> cases;
    for (const char* valid : {"1.2.3", "0.0.0", "1.0.0-rc.1+build.7"})
        cases.push_back({"SemverValidate", {{"Version", valid}}, {{"IsValid", "true"}}, {}});
    for (const char* invalid : {"", "1.2", "v1.2.3", "1.0.0-01", "2147483648.0.0", " 1.2.3"})
        cases.push_back({"SemverValidate", {{"Version", invalid}}, {{"IsValid", "false"}}, {}});
    cases.push_back({"SemverValidate", {}, {{"IsValid", "false"}}, {}});
    ExpectNodeCases(cases);
}

TEST(SemverCompareNodeTest, OrdersByPrecedenceAndWarnsOnAnyInvalidInput)
{
    const Values invalid = CompareOutputs("false", "false", "false", "invalid");
    // One fixed message covers a bad first version, a bad second one or both. It does not quote
    // the texts, so the same expected line serves all three invalid rows.
    const std::vector<NodeLogLine> warning = {WarnLine("SemverCompare: Invalid version string(s)")};
    // Numbers are compared as numbers: 1.10.0 is greater than 1.9.0 and beta.11 greater than
    // beta.2, where a comparison by characters would say the opposite. Build metadata has no part
    // in the order, so 1.2.3+a equals 1.2.3+b. A prerelease comes before its own release, which
    // makes 1.0.0-alpha less than 1.0.0.
    ExpectNodeCases({
        {"SemverCompare",
         {{"Version1", "1.2.3"}, {"Version2", "1.2.3"}},
         CompareOutputs("true", "false", "false", "equal"),
         {}},
        {"SemverCompare",
         {{"Version1", "1.2.3+a"}, {"Version2", "1.2.3+b"}},
         CompareOutputs("true", "false", "false", "equal"),
         {}},
        {"SemverCompare",
         {{"Version1", "2.0.0"}, {"Version2", "1.9.9"}},
         CompareOutputs("false", "true", "false", "greater"),
         {}},
        {"SemverCompare",
         {{"Version1", "1.10.0"}, {"Version2", "1.9.0"}},
         CompareOutputs("false", "true", "false", "greater"),
         {}},
        {"SemverCompare",
         {{"Version1", "1.0.0-alpha"}, {"Version2", "1.0.0"}},
         CompareOutputs("false", "false", "true", "less"),
         {}},
        {"SemverCompare",
         {{"Version1", "1.0.0-beta.11"}, {"Version2", "1.0.0-beta.2"}},
         CompareOutputs("false", "true", "false", "greater"),
         {}},
        {"SemverCompare", {{"Version1", "1.2.3"}, {"Version2", ""}}, invalid, warning},
        {"SemverCompare", {{"Version1", "1.2"}, {"Version2", "1.2.3"}}, invalid, warning},
        {"SemverCompare", {}, invalid, warning},
    });
}

TEST(SemverCheckRangeNodeTest, MatchesRangesAndWarnsOnInvalidVersionsAndRanges)
{
    const Values yes = {{"Matches", "true"}};
    const Values no = {{"Matches", "false"}};
    // By precedence 1.5.0-beta lies between 1.0.0 and 2.0.0, yet it does not match >=1.0.0 <2.0.0.
    // A prerelease version matches only if a comparator with the same three numbers has a
    // prerelease too, as >=1.5.0-alpha does. The version is judged before the range: with 1.5 and
    // ^1.0.0 both bad, only the version is reported. The double space in the last message is the
    // separator followed by the blank that belongs to the input.
    ExpectNodeCases({
        {"SemverCheckRange", {{"Version", "1.5.0"}, {"Range", ">=1.0.0 <2.0.0"}}, yes, {}},
        {"SemverCheckRange", {{"Version", "2.0.0"}, {"Range", ">=1.0.0 <2.0.0"}}, no, {}},
        {"SemverCheckRange", {{"Version", "1.5.0-beta"}, {"Range", ">=1.0.0 <2.0.0"}}, no, {}},
        {"SemverCheckRange", {{"Version", "1.5.0-beta"}, {"Range", ">=1.5.0-alpha <2.0.0"}}, yes, {}},
        {"SemverCheckRange", {{"Version", "2.1.0"}, {"Range", "<1.0.0 || >=2.0.0"}}, yes, {}},
        // Either input empty is quiet, even beside an invalid other one.
        {"SemverCheckRange", {{"Range", ">=1.0.0"}}, no, {}},
        {"SemverCheckRange", {{"Version", "1.5.0"}}, no, {}},
        {"SemverCheckRange", {{"Version", "1.5"}}, no, {}},
        {"SemverCheckRange",
         {{"Version", "1.5"}, {"Range", ">=1.0.0"}},
         no,
         {WarnLine("SemverCheckRange: Invalid version string: 1.5")}},
        {"SemverCheckRange",
         {{"Version", "1.5"}, {"Range", "^1.0.0"}},
         no,
         {WarnLine("SemverCheckRange: Invalid version string: 1.5")}},
        {"SemverCheckRange",
         {{"Version", "1.5.0"}, {"Range", "^1.0.0"}},
         no,
         {WarnLine("SemverCheckRange: Invalid range string: ^1.0.0")}},
        {"SemverCheckRange",
         {{"Version", "1.5.0"}, {"Range", "1.x"}},
         no,
         {WarnLine("SemverCheckRange: Invalid range string: 1.x")}},
        // Leftover text is an invalid range, never a half-read one that matches by accident.
        {"SemverCheckRange",
         {{"Version", "1.5.0"}, {"Range", ">=1.0.0 foo"}},
         no,
         {WarnLine("SemverCheckRange: Invalid range string: >=1.0.0 foo")}},
        {"SemverCheckRange",
         {{"Version", "1.0.0"}, {"Range", "1.0.0 - 2.0.0"}},
         no,
         {WarnLine("SemverCheckRange: Invalid range string: 1.0.0 - 2.0.0")}},
        {"SemverCheckRange",
         {{"Version", " 1.5.0"}, {"Range", ">=1.0.0"}},
         no,
         {WarnLine("SemverCheckRange: Invalid version string:  1.5.0")}},
    });
}

TEST(SemverReaderNodesTest, EachReaderWritesItsComponentOrItsNeutralValue)
{
    // This order is shared with the values in each row and with the neutral list below; all three
    // are read with the same index, so a change to one must be made in the others.
    const std::vector<std::string> readers = {"SemverGetMajor", "SemverGetMinor", "SemverGetPatch",
                                              "SemverGetPrerelease", "SemverGetBuild"};
    struct Row
    {
        std::string version;
        std::vector<std::string> values; // in reader order; empty for an invalid version
    };
    // A valid row needs all five values, with "" for a label the version lacks, since only a
    // wholly empty list marks the version as invalid. The 14 rows give 70 cases, one for each
    // reader and row.
    const std::vector<Row> rows = {
        {"1.2.3", {"1", "2", "3", "", ""}},
        {"1.2.3-alpha.1+build.5", {"1", "2", "3", "alpha.1", "build.5"}},
        {"1.0.0-0.3.7", {"1", "0", "0", "0.3.7", ""}},
        {"1.0.0+exp.sha", {"1", "0", "0", "", "exp.sha"}},
        {"0.0.0", {"0", "0", "0", "", ""}},
        {"2147483647.0.0", {"2147483647", "0", "0", "", ""}},
        {"2147483648.0.0", {}},
        {"", {}},
        {"v1.2.3", {}},
        {" 1.2.3", {}},
        {"1.2.3 ", {}},
        {"1.2", {}},
        {"1.2.3.4", {}},
        {"01.2.3", {}},
    };
    const std::vector<std::string> neutral = {"0", "0", "0", "", ""};
    std::vector<NodeCase> cases;
    for (const Row& row : rows)
    {
        for (size_t i = 0; i < readers.size(); ++i)
        {
            // Validity is taken from the row and not from the parser, so the expectation does not
            // depend on the code under test. It must be checked before values[i] is read, because
            // an invalid row has no elements.
            const bool valid = !row.values.empty();
            cases.push_back({readers[i],
                             {{"Version", row.version}},
                             {{"Value", valid ? row.values[i] : neutral[i]}},
                             valid ? std::vector<NodeLogLine>{}
                                   : WarnLines({readers[i] + ": Invalid version string: " + row.version})});
        }
    }
    // An unconnected input without a property reads as the empty text and warns like any other.
    cases.push_back({"SemverGetMajor", {}, {{"Value", "0"}}, {WarnLine("SemverGetMajor: Invalid version string: ")}});
    ExpectNodeCases(cases);
}

TEST(SemverIncrementNodesTest, RaiseOneNumberResetTheLowerOnesAndKeepTheLabels)
{
    struct Row
    {
        std::string version;
        std::string major;
        std::string minor;
        std::string patch;
    };
    // Raising a number sets those to its right to 0, so only the raised number can hit the bound.
    // In 1.2147483647.2147483647 the major number can still go up and gives 2.0.0, while minor and
    // patch are refused. In 2147483646.5.5 the major number reaches the bound exactly, which is
    // allowed. Prerelease and build stay as they are: 1.2.3-alpha.1 becomes 1.2.4-alpha.1 when the
    // patch is raised.
    const std::vector<Row> rows = {
        {"1.2.3", "2.0.0", "1.3.0", "1.2.4"},
        {"0.0.0", "1.0.0", "0.1.0", "0.0.1"},
        {"1.9.9", "2.0.0", "1.10.0", "1.9.10"},
        {"1.2.3-alpha.1", "2.0.0-alpha.1", "1.3.0-alpha.1", "1.2.4-alpha.1"},
        {"1.2.3+build.5", "2.0.0+build.5", "1.3.0+build.5", "1.2.4+build.5"},
        {"1.2.3-rc.1+exp.7", "2.0.0-rc.1+exp.7", "1.3.0-rc.1+exp.7", "1.2.4-rc.1+exp.7"},
        {"2147483646.5.5", "2147483647.0.0", "2147483646.6.0", "2147483646.5.6"},
        {"1.2147483647.2147483647", "2.0.0", "", ""},
        {"2147483647.2147483646.2147483646", "", "2147483647.2147483647.0", "2147483647.2147483646.2147483647"},
    };
    // The order must match that of the expected list built for each row: major, minor, patch.
    const std::vector<std::string> types = {"SemverIncrementMajor", "SemverIncrementMinor", "SemverIncrementPatch"};
    std::vector<NodeCase> cases;
    for (const Row& row : rows)
    {
        const std::vector<std::string> expected = {row.major, row.minor, row.patch};
        for (size_t i = 0; i < types.size(); ++i)
        {
            // An empty result here is the bound: a number already at 2147483647 is not raised.
            std::vector<NodeLogLine> log;
            if (expected[i].empty())
                log.push_back(WarnLine(types[i] + ": Version number cannot be raised past 2147483647: " + row.version));
            cases.push_back({types[i], {{"Version", row.version}}, {{"NewVersion", expected[i]}}, log});
        }
    }
    // Malformed versions also give an empty NewVersion, but with another message than the bound
    // does, so the two reasons for an empty result can be told apart in the log.
    for (const std::string version : {"", "v1.2.3", " 1.2.3", "1.2.3 ", "1.2", "01.2.3"})
    {
        for (const std::string& type : types)
            cases.push_back({type,
                             {{"Version", version}},
                             {{"NewVersion", ""}},
                             {WarnLine(type + ": Invalid version string: " + version)}});
    }
    ExpectNodeCases(cases);

    // Every raised version parses again with the same labels.
    NodeProbe probe;
    // A second pass over the same rows, this time feeding each result back into the parser. It
    // catches a result that equals the table text but could not be read again.
    for (const Row& row : rows)
    {
        for (const std::string& type : types)
        {
            const std::string raised = probe.Run(type, {{"Version", row.version}}).outputs["NewVersion"];
            // The refused rows have no version to parse; their empty result has been compared
            // above.
            if (raised.empty())
                continue;
            SemanticVersion before;
            SemanticVersion after;
            // Both parses must succeed before the labels are compared, since a record from a
            // failed parse would prove nothing.
            ASSERT_TRUE(ParseSemanticVersion(row.version, before).Ok());
            ASSERT_TRUE(ParseSemanticVersion(raised, after).Ok()) << raised;
            EXPECT_EQ(after.prerelease, before.prerelease);
            EXPECT_EQ(after.build, before.build);
        }
    }
}

TEST(SemverSetNodesTest, NumericSetNodesReplaceOneNumberByTheIntegerTextRule)
{
    // Builds one row. Leaving out the warnings means that the node must log nothing.
    const auto set = [](const std::string& type, Values inputs, const std::string& result,
                        std::vector<std::string> warnings = {}) {
        return NodeCase{type, std::move(inputs), {{"NewVersion", result}}, WarnLines(warnings)};
    };
    // Leading white space and a sign are accepted, then digits are read up to the first other
    // character: 5.9 and 5abc give 5, and 0x1F gives 0 because reading stops at the x. A negative
    // number becomes 0, but only after the 32-bit range check, so -2147483648 gives 0 while
    // -2147483649 is refused. An absent value counts as 0, whereas a value that is present but
    // empty or without digits is an error.
    ExpectNodeCases({
        set("SemverSetMajor", {{"Version", "1.2.3-rc.1+build.7"}, {"Value", "4"}}, "4.2.3-rc.1+build.7"),
        set("SemverSetMinor", {{"Version", "1.2.3"}, {"Value", "0"}}, "1.0.3"),
        set("SemverSetPatch", {{"Version", "1.2.3"}, {"Value", "9"}}, "1.2.9"),
        set("SemverSetMajor", {{"Version", "1.2.3"}}, "0.2.3"),
        set("SemverSetPatch", {{"Version", "1.2.3"}, {"Value", "-3"}}, "1.2.0"),
        set("SemverSetPatch", {{"Version", "1.2.3"}, {"Value", "-2147483648"}}, "1.2.0"),
        set("SemverSetMinor", {{"Version", "1.2.3"}, {"Value", " 5"}}, "1.5.3"),
        set("SemverSetMinor", {{"Version", "1.2.3"}, {"Value", "\t\n5"}}, "1.5.3"),
        set("SemverSetMinor", {{"Version", "1.2.3"}, {"Value", "5.9"}}, "1.5.3"),
        set("SemverSetMinor", {{"Version", "1.2.3"}, {"Value", "5abc"}}, "1.5.3"),
        set("SemverSetMinor", {{"Version", "1.2.3"}, {"Value", "+5"}}, "1.5.3"),
        set("SemverSetMinor", {{"Version", "1.2.3"}, {"Value", "0x1F"}}, "1.0.3"),
        set("SemverSetMajor", {{"Version", "1.2.3"}, {"Value", "2147483647"}}, "2147483647.2.3"),
        set("SemverSetMajor", {{"Version", "1.2.3"}, {"Value", "2147483648"}}, "",
            {"SemverSetMajor: Invalid value: 2147483648"}),
        set("SemverSetMajor", {{"Version", "1.2.3"}, {"Value", "-2147483649"}}, "",
            {"SemverSetMajor: Invalid value: -2147483649"}),
        set("SemverSetMajor", {{"Version", "1.2.3"}, {"Value", "123456789012345678901234"}}, "",
            {"SemverSetMajor: Invalid value: 123456789012345678901234"}),
        set("SemverSetMinor", {{"Version", "1.2.3"}, {"Value", ""}}, "", {"SemverSetMinor: Invalid value: "}),
        set("SemverSetMinor", {{"Version", "1.2.3"}, {"Value", "   "}}, "", {"SemverSetMinor: Invalid value:    "}),
        set("SemverSetPatch", {{"Version", "1.2.3"}, {"Value", "x1"}}, "", {"SemverSetPatch: Invalid value: x1"}),
        set("SemverSetPatch", {{"Version", "1.2.3"}, {"Value", "- 1"}}, "", {"SemverSetPatch: Invalid value: - 1"}),
        // With both inputs bad only the version is reported.
        set("SemverSetMajor", {{"Version", "v1.2.3"}, {"Value", "abc"}}, "",
            {"SemverSetMajor: Invalid version string: v1.2.3"}),
        set("SemverSetPatch", {{"Value", "1"}}, "", {"SemverSetPatch: Invalid version string: "}),
    });
}

TEST(SemverSetNodesTest, LabelSetNodesJudgeOnlyTheComposedText)
{
    const auto set = [](const std::string& type, Values inputs, const std::string& result,
                        std::vector<std::string> warnings = {}) {
        return NodeCase{type, std::move(inputs), {{"NewVersion", result}}, WarnLines(warnings)};
    };
    // The label is put into the version and the whole text is judged, not the label alone. So
    // rc+meta works on 1.2.3, giving 1.2.3-rc+meta with meta as the build, but fails on 1.2.3+b,
    // where 1.2.3-rc+meta+b would hold two plus signs. An empty or absent value removes the label
    // together with its "-" or "+". The value 01 is refused as a prerelease, while 001 is accepted
    // as a build, where leading zeros are allowed.
    ExpectNodeCases({
        set("SemverSetPrerelease", {{"Version", "1.2.3+b.1"}, {"Value", "alpha.1"}}, "1.2.3-alpha.1+b.1"),
        set("SemverSetPrerelease", {{"Version", "1.2.3-rc.1+b.1"}, {"Value", ""}}, "1.2.3+b.1"),
        set("SemverSetPrerelease", {{"Version", "1.2.3-rc.1+b.1"}}, "1.2.3+b.1"),
        set("SemverSetBuild", {{"Version", "1.2.3-rc.1+old"}, {"Value", "new.2"}}, "1.2.3-rc.1+new.2"),
        set("SemverSetBuild", {{"Version", "1.2.3-rc.1+old"}, {"Value", ""}}, "1.2.3-rc.1"),
        set("SemverSetPrerelease", {{"Version", "1.2.3"}, {"Value", "rc+meta"}}, "1.2.3-rc+meta"),
        set("SemverSetPrerelease", {{"Version", "1.2.3+b"}, {"Value", "rc+meta"}}, "",
            {"SemverSetPrerelease: Invalid prerelease value: rc+meta"}),
        set("SemverSetPrerelease", {{"Version", "1.2.3"}, {"Value", "a b"}}, "",
            {"SemverSetPrerelease: Invalid prerelease value: a b"}),
        set("SemverSetPrerelease", {{"Version", "1.2.3"}, {"Value", "01"}}, "",
            {"SemverSetPrerelease: Invalid prerelease value: 01"}),
        set("SemverSetBuild", {{"Version", "1.2.3"}, {"Value", "a+b"}}, "",
            {"SemverSetBuild: Invalid build value: a+b"}),
        set("SemverSetBuild", {{"Version", "1.2.3"}, {"Value", "001"}}, "1.2.3+001"),
        set("SemverSetBuild", {{"Version", " 1.2.3"}, {"Value", "x"}}, "",
            {"SemverSetBuild: Invalid version string:  1.2.3"}),
        set("SemverSetPrerelease", {{"Version", "v1.2.3"}, {"Value", "x"}}, "",
            {"SemverSetPrerelease: Invalid version string: v1.2.3"}),
    });
}

TEST(SemverSetNodesTest, ToStringComposesFromNumbersAndLabels)
{
    const auto compose = [](Values inputs, const std::string& result, std::vector<std::string> warnings = {}) {
        return NodeCase{"SemverToString", std::move(inputs), {{"Version", result}}, WarnLines(warnings)};
    };
    // The numbers follow the same text rule as in the numeric set nodes: absent gives 0, -4 gives
    // 0, " 7x" gives 7, and a Minor that is present but empty is an error. They are read before
    // the labels are judged, so abc beside a bad prerelease is reported only as a numeric fault.
    // Neither message quotes the input, unlike those of the set nodes.
    ExpectNodeCases({
        compose({}, "0.0.0"),
        compose({{"Major", "1"}, {"Minor", "-4"}, {"Patch", "2"}}, "1.0.2"),
        compose({{"Major", "1"}, {"Minor", "2"}, {"Patch", "3"}, {"Prerelease", "beta"}, {"Build", "7"}},
                "1.2.3-beta+7"),
        compose({{"Major", "2147483647"}, {"Minor", " 7x"}}, "2147483647.7.0"),
        compose({{"Major", "abc"}, {"Prerelease", "bad value"}}, "", {"SemverToString: Invalid numeric values"}),
        compose({{"Major", "1"}, {"Minor", ""}}, "", {"SemverToString: Invalid numeric values"}),
        compose({{"Patch", "99999999999999999999"}}, "", {"SemverToString: Invalid numeric values"}),
        compose({{"Prerelease", "01"}}, "", {"SemverToString: Invalid version components"}),
        compose({{"Build", "a b"}}, "", {"SemverToString: Invalid version components"}),
        compose({{"Prerelease", "rc"}, {"Build", "+x"}}, "", {"SemverToString: Invalid version components"}),
    });
}

// Data that does not read is never a failure, whatever the type: each warns or writes its neutral
// outputs, with nothing in the error slot and nothing stored but its own outputs.
TEST(SemverNodesTest, BadDataNeverFailsANode)
{
    NodeRegistry registry;
    registry.Initialize(SemverNodeEntries());
    Flow flow;
    SessionState state;
    FlowNode node;
    node.id = 1;
    // One set of bad properties serves all node types, each of which uses the names it knows.
    // There are no connections in the flow, so the values can come only from here.
    node.properties = {{"Version", "bad"}, {"Version1", "bad"}, {"Range", "bad"}, {"Major", "x"}};
    for (const BuiltinNodeEntry& entry : SemverNodeEntries())
    {
        SCOPED_TRACE(entry.typeId);
        const auto handler = registry.GetExecutionHandler(entry.typeId);
        // A missing handler must end the test here, because the pointer is used a few lines
        // further down.
        ASSERT_NE(handler, nullptr);
        node.type = entry.typeId;
        std::string error;
        // The context holds pointers to the local node, flow, state and error text, so these must
        // stay alive until Execute has returned.
        NodeExecutionContext context{&node, &flow, &state};
        context.error = &error;
        // Execute must return true and leave the error text empty: bad data is reported as a
        // warning and does not stop the flow.
        EXPECT_TRUE(handler->Execute(context));
        EXPECT_EQ(error, "");
        const nlohmann::json stored = state.ToJson();
        // The state is shared by all rounds and collects the outputs of every type run so far. One
        // prefix fits them all because the node keeps id 1 while only its type changes. Calling
        // rfind with position 0 can match only at the start of the key, so this is a test for the
        // prefix.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            EXPECT_EQ(it.key().rfind("node_1_", 0), 0u) << it.key();
    }
}
