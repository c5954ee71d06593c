/*
 * Feeds INI text to the two nodes that parse it and compares their output, a JSON object of
 * sections that hold string values. A new NodeProbe serves each run, so no output is left over
 * from the case before. Good text must give the table, the success flag and a log line; refused
 * text must give an error, empty Data and "false".
 */
#include <string>

#include <gtest/gtest.h>

#include "support/nodes/NodeProbe.h"

TEST(IniNodesTest, TextBecomesIniData)
{
    struct Case
    {
        const char* ini;
        const char* json;
    };
    // Sections and keys come out sorted by byte value, so "B" precedes "a". Names match without
    // regard to case and keep their first spelling, while the last value wins: K=1 under [S] and
    // then k=2 under [s] give {"S":{"K":"2"}}. Keys before any section go under an empty name.
    // Lines without an equals sign or without a key are dropped, and quotes stay part of the
    // value.
    const Case cases[] = {
        {"[a]\nx=1\ny=2\n[b]\nz=3\n", R"({"a":{"x":"1","y":"2"},"b":{"z":"3"}})"},
        {"[b]\n[a]\n", R"({"a":{},"b":{}})"},
        {"[a]\n[B]\n", R"({"B":{},"a":{}})"},
        {"k=v\n[s]\n", R"({"":{"k":"v"},"s":{}})"},
        {"[s]\nk=1\nk=2\n", R"({"s":{"k":"2"}})"},
        {"[S]\nK=1\n[s]\nk=2\n", R"({"S":{"K":"2"}})"},
        {"; comment\n# another\n[s]\n  ;k=1\n", R"({"s":{}})"},
        {"[s]\n  k  =  v  \nq = \"v\"\n", R"({"s":{"k":"v","q":"\"v\""}})"},
        {"[s]\nno equals here\n=value\n", R"({"s":{}})"},
        {"[s]\nn=1\nf=true\n", R"({"s":{"f":"true","n":"1"}})"},
        {"\xEF\xBB\xBF[s]\nk=v\n", R"({"s":{"k":"v"}})"},
        {"[s]\r\nk=v\r\n", R"({"s":{"k":"v"}})"},
        {"; only comments\n", "{}"},
        {"   \n\t\n", "{}"},
        {"[s]\nk=caf\xC3\xA9\n", "{\"s\":{\"k\":\"caf\xC3\xA9\"}}"},
    };
    for (const Case& c : cases)
    {
        for (const auto& [type, pin] : {std::pair{"LoadIniString", "Ini"}, std::pair{"StringToIni", "String"}})
        {
            NodeProbe probe;
            NodeProbeResult result = probe.Run(type, {{pin, c.ini}});
            EXPECT_TRUE(result.returned) << type << ": " << c.ini << ": " << result.error;
            EXPECT_EQ(result.outputs["Data"], c.json) << type << ": " << c.ini;
            EXPECT_EQ(result.outputs["Success"], "true");
            EXPECT_TRUE(result.Logged(std::string(type) + ": Successfully parsed INI"));
        }
    }
}

TEST(IniNodesTest, EmptyTextAndBytesThatAreNotUtf8Fail)
{
    struct Case
    {
        const char* type;
        const char* pin;
        const char* ini;
        const char* error;
    };
    // Empty text is refused, while text of blanks alone is accepted above and gives {}. The lone
    // E9 fails with the JSON library's error for strings that are not UTF-8, since the value has
    // to be written out as JSON.
    const Case cases[] = {
        {"LoadIniString", "Ini", "", "LoadIniString: INI string is required"},
        {"StringToIni", "String", "", "StringToIni: String is required"},
        {"LoadIniString", "Ini", "[s]\nk=caf\xE9\n", "LoadIniString: Error: [json.exception.type_error.316]"},
        {"StringToIni", "String", "[s]\nk=caf\xE9\n", "StringToIni: Error: [json.exception.type_error.316]"},
    };
    for (const Case& c : cases)
    {
        NodeProbe probe;
        NodeProbeResult result = probe.Run(c.type, {{c.pin, c.ini}});
        EXPECT_FALSE(result.returned);
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
        EXPECT_EQ(result.outputs["Data"], "");
        EXPECT_EQ(result.outputs["Success"], "false");
    }
}
