/*
 * Checks the math nodes by tables of input properties and expected result texts, with separate
 * tests for what a table row cannot express: NaN spelling, very long texts, and places read over a
 * link. Tables go to the shared ExpectNodeCases helper; the other tests drive a NodeProbe
 * directly. Expected values are compared as texts, so "0", "-0" and "0.0" are three different
 * results, and "0.0" marks the literal fallback of a float node.
 */
#include <string>

#include <gtest/gtest.h>

#include "support/nodes/NodeCases.h"
#include "support/nodes/NodeProbe.h"

// One table for the twelve two-operand nodes: operations, defaults, zero guards and fallbacks.
TEST(MathNodesTest, TwoOperandNodesComputeOrFallBack)
{
    // A computed zero prints as "0" and a refused operation as "0.0", so the MathDiv rows tell 0/5
    // from 1/0. An operand too large to read, such as "1e400", is refused, but a sum that
    // overflows is written as "inf". Float operands accept hexadecimal, so "0x10" is 16; integer
    // operands stop at the x and read 0. MathMod keeps the sign of A: -7 by 3 is -1. Since -0
    // equals 0, both MathMaxFloat and MathMinFloat return A on that tie.
    const std::vector<ResultCase> cases = {
        {"MathDiv", {}, "0"},
        {"MathDiv", {{"A", "7"}, {"B", "2"}}, "3.5"},
        {"MathDiv", {{"A", "1"}, {"B", "3"}}, "0.333333"},
        {"MathDiv", {{"A", "1"}, {"B", "0"}}, "0.0"},
        {"MathDiv", {{"A", "1"}, {"B", "-0"}}, "0.0"},
        {"MathDiv", {{"A", "0"}, {"B", "5"}}, "0"},
        {"MathDiv", {{"A", "1"}, {"B", "abc"}}, "0.0"},
        {"MathDiv", {{"A", "1"}, {"B", ""}}, "0.0"},
        {"MathMod", {{"A", "7"}, {"B", "-3"}}, "1"},
        {"MathMod", {{"A", "-7"}, {"B", "3"}}, "-1"},
        {"MathMod", {{"A", "7"}, {"B", "0"}}, "0.0"},
        {"MathFmod", {{"Numerator", "5.5"}, {"Denominator", "2"}}, "1.5"},
        {"MathFmod", {{"Numerator", "5.5"}}, "0.5"},
        {"MathAdd", {{"A", "0.1"}, {"B", "0.2"}}, "0.3"},
        {"MathAdd", {{"A", "1e6"}, {"B", "0"}}, "1e+06"},
        {"MathAdd", {{"A", "1000000"}, {"B", "0.5"}}, "1e+06"},
        {"MathAdd", {{"A", "12abc"}, {"B", "3"}}, "15"},
        {"MathAdd", {{"A", " 5"}, {"B", "+2"}}, "7"},
        {"MathAdd", {{"A", "0x10"}, {"B", "0"}}, "16"},
        {"MathAdd", {{"A", "1e308"}, {"B", "1e308"}}, "inf"},
        {"MathSub", {{"A", "1000000"}, {"B", "0"}}, "1e+06"},
        {"MathSub", {{"A", "1"}, {"B", "1e400"}}, "0.0"},
        {"MathMul", {{"A", "123456"}, {"B", "10"}}, "1.23456e+06"},
        {"MathMul", {{"A", "0.333333"}, {"B", "3"}}, "0.999999"},
        {"MathMul", {{"A", "-1"}, {"B", "0"}}, "-0"},
        {"MathPow", {}, "1"},
        {"MathPow", {{"Base", "2"}, {"Exponent", "10"}}, "1024"},
        {"MathPow", {{"Base", "2"}, {"Exponent", "0.5"}}, "1.41421"},
        {"MathPow", {{"Base", "0"}, {"Exponent", "-1"}}, "inf"},
        {"MathHypot", {{"A", "3"}, {"B", "4"}}, "5"},
        {"MathMaxFloat", {{"A", "-0"}, {"B", "0"}}, "-0"},
        {"MathMinFloat", {{"A", "-0"}, {"B", "0"}}, "-0"},
        {"MathMaxFloat", {{"A", "1"}, {"B", "nan"}}, "1"},
        {"MathMaxFloat", {{"A", "1"}, {"B", "2"}}, "2"},
        {"MathMinFloat", {{"A", "1"}, {"B", "2"}}, "1"},
        {"MathMaxInteger", {{"A", "12.9"}, {"B", "11"}}, "12"},
        {"MathMaxInteger", {{"A", "9223372036854775807"}, {"B", "-9223372036854775808"}}, "9223372036854775807"},
        {"MathMinInteger", {{"A", "9223372036854775807"}, {"B", "-9223372036854775808"}}, "-9223372036854775808"},
        {"MathMaxInteger", {{"A", "9223372036854775808"}}, "0"},
        {"MathMaxInteger", {{"A", "abc"}}, "0"},
        {"MathMinInteger", {{"A", "0x10"}, {"B", "5"}}, "0"},
    };
    ExpectNodeCases(QuietResultCases(cases));
}

// Rounding nodes write integer text, so MathCeil of -0.5 is "0" and not "-0", and their fallback
// is "0". The fallback of MathExp is "1.0", distinct from the "1" it computes when Value is unset.
TEST(MathNodesTest, OneOperandNodesComputeOrFallBack)
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The value 0.49999999999999994
    // guards against rounding by adding 0.5 and taking the floor, because that sum becomes exactly
    // 1.0 as a double and would give 1. MathLog without a Value gives 0, the logarithm of 1,
    // whereas an explicit 0 gives "-inf".
    const std::vector<ResultCase> cases = {
        {"MathAbsFloat", {{"Value", "-2.5"}}, "2.5"},
        {"MathAbsFloat", {{"Value", "1234567"}}, "1.23457e+06"},
        {"MathAbsFloat", {{"Value", "-0"}}, "0"},
        {"MathAbsFloat", {{"Value", "0x10"}}, "16"},
        {"MathAbsFloat", {{"Value", "abc"}}, "0.0"},
        {"MathAbsInteger", {{"Value", "0x10"}}, "0"},
        {"MathAbsInteger", {{"Value", "-42"}}, "42"},
        {"MathAbsInteger", {{"Value", "12.7"}}, "12"},
        {"MathAbsInteger", {{"Value", ""}}, "0"},
        {"MathAbsInteger", {{"Value", "9223372036854775808"}}, "0"},
        {"MathAbsInteger", {{"Value", "-9223372036854775807"}}, "9223372036854775807"},
        {"MathCeil", {{"Value", "2.1"}}, "3"},
        {"MathCeil", {{"Value", "-2.1"}}, "-2"},
        {"MathCeil", {{"Value", "-0.5"}}, "0"},
        {"MathFloor", {{"Value", "2.9"}}, "2"},
        {"MathFloor", {{"Value", "-2.1"}}, "-3"},
        {"MathFloor", {{"Value", "3.5kg"}}, "3"},
        {"MathFloor", {{"Value", "x"}}, "0"},
        {"MathRound", {{"Value", "2.5"}}, "3"},
        {"MathRound", {{"Value", "-2.5"}}, "-3"},
        {"MathRound", {{"Value", "0.49999999999999994"}}, "0"},
        {"MathExp", {}, "1"},
        {"MathExp", {{"Value", "1"}}, "2.71828"},
        {"MathExp", {{"Value", "abc"}}, "1.0"},
        {"MathExp", {{"Value", "1000"}}, "inf"},
        {"MathLog", {}, "0"},
        {"MathLog", {{"Value", "0"}}, "-inf"},
        {"MathLog", {{"Value", "abc"}}, "0.0"},
        {"MathLog10", {}, "0"},
        {"MathLog10", {{"Value", "1000"}}, "3"},
        {"MathSqrt", {{"Value", "2"}}, "1.41421"},
        {"MathSqrt", {{"Value", "16"}}, "4"},
    };
    ExpectNodeCases(QuietResultCases(cases));
}

// Places are cut to an integer and held between 0 and 15: "2.9" means 2, "-3" means 0 and "20"
// means 15. Places that cannot be read, including a number as large as 99999999999, count as 0
// rather than 15. An unreadable Value gives "0.0" whatever the places are.
TEST(MathNodesTest, RoundingToPlacesClampsThePlacesAndWritesFixedNotation)
{
    // The value is scaled, rounded and scaled back: 1.005 * 100 is 100.49999999999999 as a double
    // and gives "1.00", while 2.675 * 100 is 267.5 and gives "2.68". MathRoundInteger uses steps
    // of 10 when RoundTo is unset, and also for 50, 0 and -10: 15 with 50 gives 20, where a real
    // step of 50 would give 0. An unreadable RoundTo gives "0" instead of the default step.
    const std::vector<ResultCase> cases = {
        {"MathRoundFloat", {{"Value", "3.14159"}, {"DecimalPlaces", "2"}}, "3.14"},
        {"MathRoundFloat", {{"Value", "3.14159"}, {"DecimalPlaces", "0"}}, "3"},
        {"MathRoundFloat", {{"Value", "2.5"}}, "3"},
        {"MathRoundFloat", {{"Value", "1"}, {"DecimalPlaces", "3"}}, "1.000"},
        {"MathRoundFloat", {{"Value", "1.005"}, {"DecimalPlaces", "2"}}, "1.00"},
        {"MathRoundFloat", {{"Value", "2.675"}, {"DecimalPlaces", "2"}}, "2.68"},
        {"MathRoundFloat", {{"Value", "-0.4"}, {"DecimalPlaces", "0"}}, "-0"},
        {"MathRoundFloat", {{"Value", "1"}, {"DecimalPlaces", "20"}}, "1.000000000000000"},
        {"MathRoundFloat", {{"Value", "1.5"}, {"DecimalPlaces", "-3"}}, "2"},
        {"MathRoundFloat", {{"Value", "1"}, {"DecimalPlaces", "2.9"}}, "1.00"},
        {"MathRoundFloat", {{"Value", "1"}, {"DecimalPlaces", "abc"}}, "1"},
        {"MathRoundFloat", {{"Value", "1"}, {"DecimalPlaces", "99999999999"}}, "1"},
        {"MathRoundFloat", {{"Value", "abc"}, {"DecimalPlaces", "2"}}, "0.0"},
        {"MathRoundInteger", {{"Value", "15"}}, "20"},
        {"MathRoundInteger", {{"Value", "-15"}}, "-20"},
        {"MathRoundInteger", {{"Value", "14"}}, "10"},
        {"MathRoundInteger", {{"Value", "12.9"}}, "10"},
        {"MathRoundInteger", {{"Value", "7"}, {"RoundTo", "5"}}, "5"},
        {"MathRoundInteger", {{"Value", "8"}, {"RoundTo", "5"}}, "10"},
        {"MathRoundInteger", {{"Value", "1500"}, {"RoundTo", "1000"}}, "2000"},
        {"MathRoundInteger", {{"Value", "1499"}, {"RoundTo", "1000"}}, "1000"},
        {"MathRoundInteger", {{"Value", "15"}, {"RoundTo", "50"}}, "20"},
        {"MathRoundInteger", {{"Value", "15"}, {"RoundTo", "0"}}, "20"},
        {"MathRoundInteger", {{"Value", "15"}, {"RoundTo", "-10"}}, "20"},
        {"MathRoundInteger", {{"Value", "15"}, {"RoundTo", "abc"}}, "0"},
        {"MathRoundInteger", {{"Value", "15"}, {"RoundTo", ""}}, "0"},
    };
    ExpectNodeCases(QuietResultCases(cases));
}

// Outside a function's domain the result is NaN, spelled as the double text form spells it; a
// value whose scaling for rounding overflows is kept, not turned into an infinity.
TEST(MathNodesTest, ResultsOutsideTheDomainAreWrittenNotRefused)
{
    NodeProbe probe;
    // Only the substring is checked because the sign of a NaN is not fixed: some platforms print
    // "-nan" for the root of a negative number.
    for (const std::string& result :
         {probe.Run("MathSqrt", {{"Value", "-4"}}).outputs["Result"],
          probe.Run("MathFmod", {{"Numerator", "5.5"}, {"Denominator", "0"}}).outputs["Result"],
          probe.Run("MathAdd", {{"A", "nan"}}).outputs["Result"]})
        EXPECT_NE(result.find("nan"), std::string::npos) << result;
    const std::string huge =
        probe.Run("MathRoundFloat", {{"Value", "1e300"}, {"DecimalPlaces", "15"}}).outputs["Result"];
    // Scaling 1e300 by 1e15 exceeds the double range, so the value stays as it is. In fixed
    // notation it has 301 digits before the point, then the point and 15 places, 317 characters in
    // all.
    EXPECT_EQ(huge.size(), 301u + 16u) << huge;
    EXPECT_EQ(huge.substr(0, 4), "1000");
}

// Results with no 64-bit integer give "0" with a warning instead of an undefined conversion.
TEST(MathNodesTest, IntegerResultsOutOfRangeWarnAndGiveZero)
{
    // Builds a case that expects "0" both as output and as the node's Result property, plus a
    // warning that quotes the input text unchanged.
    const auto outOfRange = [](const std::string& type, const std::string& value) {
        return NodeCase{
            type,
            {{"Value", value}},
            {{"Result", "0"}},
            {WarnLine(type + ": Result for '" + value + "' does not fit a 64-bit integer, defaulting to 0")},
            {{"Result", "0"}}};
    };
    // The largest 64-bit integer ends in 07, so rounding it to tens would go up to ...810, past
    // the range. The absolute value of the smallest one is likewise one too large. The last row is
    // the smallest integer itself, which a double holds exactly, so it passes without a warning.
    ExpectNodeCases({
        outOfRange("MathCeil", "1e19"),
        outOfRange("MathFloor", "-1e19"),
        outOfRange("MathRound", "inf"),
        outOfRange("MathRound", "nan"),
        outOfRange("MathAbsInteger", "-9223372036854775808"),
        outOfRange("MathRoundInteger", "9223372036854775807"),
        {"MathFloor", {{"Value", "-9223372036854775808"}}, {{"Result", "-9223372036854775808"}}},
    });
}

// A DecimalPlaces link that delivers the empty text leaves the places to the node's own property.
TEST(MathNodesTest, RoundingPlacesFromAnEmptyLinkFallBackToTheOwnProperty)
{
    NodeProbe probe;
    probe.Run("MathRoundFloat", {{"Value", "3.14159"}, {"DecimalPlaces", "3"}});
    FlowNode source;
    source.id = 2;
    source.type = "String";
    probe.flow.nodes.push_back(source);
    FlowLink link;
    link.fromNode = 2;
    link.fromPin = "Output";
    link.toNode = 1;
    link.toPin = "DecimalPlaces";
    probe.flow.links = {link};
    // The link reads the source's output from this session-state key, so storing "" here makes it
    // deliver the empty text without running node 2.
    probe.state.SetString("node_2_Output", "");
    EXPECT_EQ(probe.Reenter().outputs["Result"], "3.142");
    // With the own property gone as well, the places drop to 0 and the result changes from "3.142"
    // to "3".
    probe.Node().properties.erase("DecimalPlaces");
    EXPECT_EQ(probe.Reenter().outputs["Result"], "3");
}
