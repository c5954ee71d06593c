/*
 * Drives the five type-conversion nodes through one table, each row being a node type, an optional
 * input text and the output text expected back. Each row becomes an Input property, runs on one
 * shared probe and is checked for its return value, output, warning, closing log line and empty
 * error. A fallback therefore still counts as a successful run.
 */
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/nodes/NodeProbe.h"

// Every conversion re-formats its input into the output type's text form; an unreadable text, or
// a value the output type cannot hold, warns and gives the literal fallback.
TEST(ConversionNodesTest, ConvertOrWarnAndFallBack)
{
    struct Case
    {
        const char* type;
        // No value means the Input property is left unset, which differs from an empty text:
        // FloatToString gives "0" quietly when unset, but "0.0" with a warning for "".
        std::optional<std::string> input;
        const char* output;
        bool warns;
    };
    // Float to integer cuts toward zero, so "-0.5" gives "0". The lower bound -9223372036854775808
    // fits, while 9223372036854775808 is one past the upper bound and falls back.
    const Case cases[] = {
        {"BooleanToString", std::nullopt, "false", false},
        {"BooleanToString", "YES", "true", false},
        {"BooleanToString", "no", "false", false},
        {"BooleanToString", "", "false", false},
        {"FloatToInteger", std::nullopt, "0", false},
        {"FloatToInteger", "2.9", "2", false},
        {"FloatToInteger", "-2.9", "-2", false},
        {"FloatToInteger", "-0.5", "0", false},
        {"FloatToInteger", "1e3", "1000", false},
        {"FloatToInteger", "12.7abc", "12", false},
        {"FloatToInteger", "-9223372036854775808", "-9223372036854775808", false},
        {"FloatToInteger", "abc", "0", true},
        {"FloatToInteger", "1e400", "0", true},
        {"FloatToInteger", "inf", "0", true},
        {"FloatToInteger", "nan", "0", true},
        {"FloatToInteger", "9223372036854775808", "0", true},
        {"FloatToInteger", "-1e19", "0", true},
        {"FloatToString", std::nullopt, "0", false},
        {"FloatToString", "3.14159265", "3.14159", false},
        {"FloatToString", "0.0001", "0.0001", false},
        {"FloatToString", "1e21", "1e+21", false},
        {"FloatToString", "-0", "-0", false},
        {"FloatToString", "", "0.0", true},
        {"IntegerToFloat", std::nullopt, "0", false},
        {"IntegerToFloat", "1234567", "1.23457e+06", false},
        {"IntegerToFloat", "9007199254740993", "9.0072e+15", false},
        {"IntegerToFloat", "3.9", "3", false},
        {"IntegerToFloat", "abc", "0.0", true},
        {"IntegerToString", std::nullopt, "0", false},
        {"IntegerToString", "007", "7", false},
        {"IntegerToString", "+5", "5", false},
        {"IntegerToString", "-0", "0", false},
        {"IntegerToString", "99999999999999999999", "0", true},
    };
    NodeProbe probe;
    for (const Case& c : cases)
    {
        const std::string type = c.type;
        const std::string shown = type + " " + (c.input ? *c.input : "(none)");
        std::map<std::string, std::string> properties;
        if (c.input)
            properties["Input"] = *c.input;
        NodeProbeResult result = probe.Run(type, properties);
        EXPECT_TRUE(result.returned) << shown;
        EXPECT_EQ(result.outputs["Output"], c.output) << shown;
        // Comparing with c.warns checks both directions: a quiet row fails if the warning appears.
        // The message ends in c.output, so a warning row must list the fallback as its output.
        EXPECT_EQ(
            result.Logged(type + ": Invalid value '" + (c.input ? *c.input : "") + "', defaulting to " + c.output),
            c.warns)
            << shown;
        EXPECT_EQ(result.log.back(), type + " resolved value: " + c.output) << shown;
        EXPECT_TRUE(result.error.empty()) << shown;
    }
}
