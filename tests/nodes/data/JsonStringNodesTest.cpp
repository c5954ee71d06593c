/*
 * Passes text to the two nodes that parse JSON and checks that accepted text comes back in one
 * compact form, and that refused text gives an error and clears the outputs. The first test uses a
 * new probe for each run. The second reuses one probe for a good run and then a bad one, which
 * would reveal a value kept from the good run. It ends with input nested far too deeply, which
 * must come back as an ordinary failure.
 */
#include <string>

#include <gtest/gtest.h>

#include "support/nodes/NodeProbe.h"

TEST(JsonStringNodesTest, TextIsNormalisedToCompactJson)
{
    struct Case
    {
        const char* text;
        const char* json;
    };
    const Case cases[] = {
        {" {\n  \"b\" : [1, 2],\n  \"a\" : {\"d\": 1, \"c\": 2}\n} ", R"({"a":{"c":2,"d":1},"b":[1,2]})"},
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {"\xEF\xBB\xBF[true]", "[true]"},
        {"42", "42"},
        {"1.50", "1.5"},
        {"true", "true"},
        {"null", "null"},
        {R"("x")", R"("x")"},
        {R"("caf\u00e9")", "\"caf\xC3\xA9\""},
    };
    for (const Case& c : cases)
    {
        // "Json" is the input pin of one node and the output pin of the other, so the pins are
        // listed per node.
        for (const auto& [type, in, out] :
             {std::tuple{"LoadJsonString", "Json", "Data"}, std::tuple{"StringToJson", "Text", "Json"}})
        {
            NodeProbe probe;
            NodeProbeResult result = probe.Run(type, {{in, c.text}});
            EXPECT_TRUE(result.returned) << type << ": " << c.text << ": " << result.error;
            EXPECT_EQ(result.outputs[out], c.json) << type << ": " << c.text;
            EXPECT_EQ(result.outputs["Success"], "true");
            EXPECT_TRUE(result.Logged(std::string(type) + ": Successfully parsed JSON"));
        }
    }
}

TEST(JsonStringNodesTest, RefusalsLeaveNoValueBehind)
{
    struct Case
    {
        const char* type;
        const char* in;
        const char* out;
        // Holds its own length, so the cases with a NUL reach the node whole. Cut at the NUL,
        // "[1]" and "{}" would be valid JSON and the refusals would not be tested.
        std::string text;
        const char* error;
    };
    // The nodes differ on empty text: LoadJsonString has a message of its own, while StringToJson
    // reports the parser's error. Blanks alone get the parser's error from LoadJsonString too.
    // Trailing commas, comments and a second value after the first are refused.
    const Case cases[] = {
        {"LoadJsonString", "Json", "Data", "", "LoadJsonString: JSON string is required"},
        {"StringToJson", "Text", "Json", "", "StringToJson: Invalid JSON: [json.exception.parse_error.101]"},
        {"LoadJsonString", "Json", "Data", "   ", "LoadJsonString: Invalid JSON: [json.exception.parse_error.101]"},
        {"LoadJsonString", "Json", "Data", "1 2", "LoadJsonString: Invalid JSON: "},
        {"LoadJsonString", "Json", "Data", "{} x", "LoadJsonString: Invalid JSON: "},
        {"LoadJsonString", "Json", "Data", std::string("[1]\0[2]", 7),
         "LoadJsonString: Invalid JSON: [json.exception.parse_error.101]"},
        {"StringToJson", "Text", "Json", std::string("{}\0", 3),
         "StringToJson: Invalid JSON: [json.exception.parse_error.101]"},
        {"LoadJsonString", "Json", "Data", "[1,]", "LoadJsonString: Invalid JSON: "},
        {"LoadJsonString", "Json", "Data", "// c\n1", "LoadJsonString: Invalid JSON: "},
        {"StringToJson", "Text", "Json", "1e400", "StringToJson: Invalid JSON: [json.exception.out_of_range.406]"},
        {"LoadJsonString", "Json", "Data", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
         "LoadJsonString: Invalid JSON: "},
    };
    for (const Case& c : cases)
    {
        NodeProbe probe;
        // An earlier success must not survive a failure.
        ASSERT_TRUE(probe.Run(c.type, {{c.in, "1"}}).returned);
        NodeProbeResult result = probe.Run(c.type, {{c.in, c.text}});
        EXPECT_FALSE(result.returned) << c.text;
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << c.text << " gave " << result.error;
        EXPECT_EQ(result.outputs[c.out], "") << c.text;
        EXPECT_EQ(result.outputs["Success"], "false");
    }

    // Deep nesting is refused without exhausting the stack.
    NodeProbe probe;
    // The 100000 opening brackets are all closed, so the text is well formed and its depth is the
    // one reason to refuse it.
    NodeProbeResult deep = probe.Run("LoadJsonString", {{"Json", std::string(100000, '[') + std::string(100000, ']')}});
    EXPECT_FALSE(deep.returned);
}
