/*
 * Checks the string nodes: cutting and joining by bytes, conversion to other types, and the String
 * value node's log line and linked input. The first two tests are tables passed to shared case
 * helpers. The value node tests drive a NodeProbe themselves because they need the raw log, or
 * must put session values, source nodes and links in place between a first run and a second one.
 * The probe is shared by the rows of a test, so whatever a row leaves in it can reach the next.
 */
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/nodes/NodeCases.h"
#include "support/nodes/NodeProbe.h"

namespace
{
using Properties = std::map<std::string, std::string>;

// Builds a link into node 1, the node under test, so the callers vary only the source. The source
// pin is a parameter because the test must show that it has no influence.
FlowLink LinkInto(int32_t from, const std::string& fromPin)
{
    FlowLink link;
    link.fromNode = from;
    link.fromPin = fromPin;
    link.toNode = 1;
    link.toPin = "Input";
    return link;
}
}

// Counts, indexes and lengths are bytes, clamped to the text; one that does not read as a 32-bit
// count gives the empty text.
TEST(StringNodesTest, OperationsCutBytesAndClampCounts)
{
    // 2147483647 is a valid count and is clamped to the text, but 2147483648 no longer fits and
    // gives the empty text. Reading stops at the first unsuitable character: " 2xy" is 2 and "1.9"
    // is 1. A negative Start is moved to 0 without shortening Length, so -4 with length 2 yields
    // "ab". A missing Index means 0 and picks the first byte. Cutting "\xC3\xA9\xC3\xA8" after one
    // byte splits a character, and that is the expected outcome.
    const std::vector<ResultCase> cases = {
        {"StringConcat", {}, ""},
        {"StringConcat", {{"B", "b"}}, "b"},
        {"StringConcat", {{"A", "a"}, {"B", "b"}}, "ab"},
        {"StringLeft", {{"Input", "abc"}}, ""},
        {"StringLeft", {{"Input", "ab"}, {"Count", "3"}}, "ab"},
        {"StringLeft", {{"Input", "abc"}, {"Count", "2"}}, "ab"},
        {"StringLeft", {{"Input", "abc"}, {"Count", "-5"}}, ""},
        {"StringLeft", {{"Input", "abc"}, {"Count", "xyz"}}, ""},
        {"StringLeft", {{"Input", "abc"}, {"Count", "99999999999"}}, ""},
        {"StringLeft", {{"Input", "abc"}, {"Count", "2147483648"}}, ""},
        {"StringLeft", {{"Input", "abc"}, {"Count", " 2xy"}}, "ab"},
        {"StringLeft", {{"Input", "abc"}, {"Count", "1.9"}}, "a"},
        {"StringLeft", {{"Input", "\xC3\xA9\xC3\xA8"}, {"Count", "1"}}, "\xC3"},
        {"StringRight", {{"Input", "abcde"}, {"Count", "0"}}, ""},
        {"StringRight", {{"Input", "abcde"}, {"Count", "2"}}, "de"},
        {"StringRight", {{"Input", "abcde"}, {"Count", "5"}}, "abcde"},
        {"StringRight", {{"Input", "abcde"}, {"Count", "2147483647"}}, "abcde"},
        {"StringRight", {{"Input", "abcde"}, {"Count", "-1"}}, ""},
        {"StringSpecificChar", {{"Index", "0"}}, ""},
        {"StringSpecificChar", {{"Input", "abc"}}, "a"},
        {"StringSpecificChar", {{"Input", "abc"}, {"Index", "1"}}, "b"},
        {"StringSpecificChar", {{"Input", "abc"}, {"Index", "-1"}}, ""},
        {"StringSpecificChar", {{"Input", "abc"}, {"Index", "3"}}, ""},
        {"StringSpecificChar", {{"Input", "\xC3\xA9"}, {"Index", "1"}}, "\xA9"},
        {"StringSubstring", {{"Input", "abcde"}, {"Start", "2"}}, ""},
        {"StringSubstring", {{"Input", "abcde"}, {"Start", "2"}, {"Length", "10"}}, "cde"},
        {"StringSubstring", {{"Input", "abcde"}, {"Start", "10"}, {"Length", "2"}}, ""},
        {"StringSubstring", {{"Input", "abcde"}, {"Start", "-4"}, {"Length", "2"}}, "ab"},
        {"StringSubstring", {{"Input", "abcde"}, {"Start", "1"}, {"Length", "-2"}}, ""},
        {"StringSubstring", {{"Input", "abcde"}, {"Start", "x"}, {"Length", "2"}}, ""},
        {"StringSubstring", {{"Input", "abcde"}, {"Start", "1"}, {"Length", "x"}}, ""},
    };
    ExpectNodeCases(QuietResultCases(cases));
}

// The last field is true in the rows where the text yields no number and the node gives its
// fallback. For floats the fallback is "0.0", which differs from a parsed zero, "0".
TEST(StringNodesTest, ConversionsReadTextsAsValues)
{
    // Floats print with six significant digits, so 1234567 becomes 1.23457e+06; 1e999 overflows
    // and falls back, while the tiny 1e-310 is kept. Integers stop at the first character that is
    // not a digit, so "1e3" is 1 and "0x1F" is 0 without a fallback. One past the largest signed
    // 64-bit integer does fall back.
    const std::vector<ConversionCase> cases = {
        {"StringToBoolean", "TRUE", "true", false},
        {"StringToBoolean", "Yes", "true", false},
        {"StringToBoolean", "1", "true", false},
        {"StringToBoolean", std::nullopt, "false", false},
        {"StringToBoolean", "on", "false", false},
        {"StringToBoolean", " true", "false", false},
        {"StringToBoolean", "2", "false", false},
        {"StringToFloat", std::nullopt, "0.0", true},
        {"StringToFloat", "abc", "0.0", true},
        {"StringToFloat", "0", "0", false},
        {"StringToFloat", "2.50", "2.5", false},
        {"StringToFloat", "1234567", "1.23457e+06", false},
        {"StringToFloat", "12.5kg", "12.5", false},
        {"StringToFloat", "1e999", "0.0", true},
        {"StringToFloat", "1e-310", "1e-310", false},
        {"StringToInteger", " 42 ", "42", false},
        {"StringToInteger", "+5", "5", false},
        {"StringToInteger", "-0", "0", false},
        {"StringToInteger", "12.9", "12", false},
        {"StringToInteger", "1e3", "1", false},
        {"StringToInteger", "0x1F", "0", false},
        {"StringToInteger", "9223372036854775807", "9223372036854775807", false},
        {"StringToInteger", "9223372036854775808", "0", true},
        {"StringToInteger", "", "0", true},
    };
    ExpectNodeCases(ConversionNodeCases(cases));
}

// The length counts bytes, so three two-byte characters give 6. The preview holds at most 100
// bytes, and a suffix with both counts appears once the text has a line feed or a quote.
TEST(StringNodesTest, StringValueLogsALengthAndAPreview)
{
    struct Case
    {
        // Without a value the property is not set at all; the output must then be the empty text.
        std::optional<std::string> text;
        std::string line;
    };
    const std::string hundred(100, 'x');
    const std::string twoByte = "\xC3\xA9";
    // A cut at byte 100 would fall between the two bytes of the last character, so the preview
    // must step back to 99 bytes.
    const std::string cutInsideCharacter = std::string(99, 'x') + twoByte; // 101 bytes
    const Case cases[] = {
        {std::nullopt, "[String] Output value (length=0): "},
        {"hello", "[String] Output value (length=5): hello"},
        {hundred, "[String] Output value (length=100): " + hundred},
        {hundred + "y", "[String] Output value (length=101): " + hundred + "...[truncated]"},
        {cutInsideCharacter, "[String] Output value (length=101): " + std::string(99, 'x') + "...[truncated]"},
        {"a\nb\nc", "[String] Output value (length=5): a\nb\nc [newlines: 2, quotes: 0]"},
        {"say \"hi\"", "[String] Output value (length=8): say \"hi\" [newlines: 0, quotes: 2]"},
        {twoByte + twoByte + twoByte, "[String] Output value (length=6): " + twoByte + twoByte + twoByte},
    };
    NodeProbe probe;
    for (const Case& c : cases)
    {
        Properties properties;
        if (c.text)
            properties["text"] = *c.text;
        NodeProbeResult result = probe.Run("String", properties);
        EXPECT_TRUE(result.returned);
        EXPECT_EQ(result.outputs["Output"], c.text.value_or(""));
        // The node keeps its output as a property as well, which is what linked nodes can read
        // when the session has no value.
        EXPECT_EQ(probe.Node().properties["Output"], c.text.value_or(""));
        // The probe splits log lines at line feeds; the whole message is the joined lines.
        std::string logged;
        for (size_t i = 0; i < result.log.size(); ++i)
            logged += (i ? "\n" : "") + result.log[i];
        EXPECT_EQ(logged, c.line);
    }
}

// A linked String node reads "node_<source>_Output" or the source's "Output" property, whatever
// pin the link leaves from, and never its own "text" while linked.
TEST(StringNodesTest, StringValueReadsTheFirstLinkedSourceOutput)
{
    struct Case
    {
        std::vector<FlowLink> links;
        const char* output;
    };
    // Node 3 has a value only under "Result", and the pin named by the link must not lead to it.
    // Node 5 has a number in the session, which is no text and yet hides its "Output" property, so
    // the result is empty. Node 99 does not exist. With two links the first in the list wins, not
    // the lowest id.
    const Case cases[] = {
        {{LinkInto(2, "Output")}, "from session"},
        {{LinkInto(3, "Result")}, ""},
        {{LinkInto(4, "Output")}, "from property"},
        {{LinkInto(5, "Output")}, ""},
        {{LinkInto(99, "Output")}, ""},
        {{LinkInto(4, "Output"), LinkInto(2, "Output")}, "from property"},
    };
    NodeProbe probe;
    probe.state.SetString("node_2_Output", "from session");
    probe.state.SetString("node_3_Result", "a result");
    probe.state.SetNumber("node_5_Output", 3.0);
    for (const Case& c : cases)
    {
        // Runs unlinked with its own text first, so that "own" would show up below if a linked
        // node fell back to it.
        probe.Run("String", {{"text", "own"}});
        for (int32_t id : {2, 3, 4, 5})
        {
            FlowNode source;
            source.id = id;
            source.type = "String";
            if (id == 4 || id == 5)
                source.properties["Output"] = id == 4 ? "from property" : "unused";
            probe.flow.nodes.push_back(source);
        }
        probe.flow.links = c.links;
        // Only this second run sees the sources and links added above, and only its output is
        // checked.
        EXPECT_EQ(probe.Reenter().outputs["Output"], c.output);
        // The next row's first run must start without links again.
        probe.flow.links.clear();
    }
}
