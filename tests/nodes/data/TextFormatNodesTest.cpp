/*
 * Checks the IniToString, IsStringValidJson and JsonToString nodes by running them through a
 * NodeProbe and comparing outputs and errors. INI text is mostly judged by reading it back, with
 * SimpleIni or with the LoadIniString node, so its exact layout stays free. IniToString and
 * JsonToString must fail with a specific error, Success "false" and an empty String when they
 * refuse input, whereas IsStringValidJson reports bad text as an ordinary result.
 */
#include <gtest/gtest.h>

#include <SimpleIni.h>
#include <nlohmann/json.hpp>

#include "support/nodes/NodeProbe.h"

// Inside a section, strings are written without quotes and other values as compact JSON, hence 80,
// 1.5, true and [1,"a"]. A top-level member that is not an object, such as "alone", produces no
// section.
TEST(IniToStringTest, WritesSectionsAndKeysInNameOrder)
{
    NodeProbe probe;
    const NodeProbeResult r =
        probe.Run("IniToString",
                  {{"Data", R"({"server": {"port": 80, "host": "example", "ratio": 1.5, "on": true, "list": [1, "a"]},
                      "alone": "text", "app": {"k": "lower"}, "App": {"k": "upper", "only": "x"}})"}});
    ASSERT_TRUE(r.returned) << r.error;
    EXPECT_EQ(r.outputs.at("Success"), "true");
    const std::string text = r.outputs.at("String");

    CSimpleIniA ini;
    ini.SetUnicode(true);
    // SimpleIni reports failure with negative codes, so zero or more means the text was loaded.
    ASSERT_GE(ini.LoadData(text), 0);
    EXPECT_STREQ(ini.GetValue("server", "host"), "example");
    EXPECT_STREQ(ini.GetValue("server", "port"), "80");
    EXPECT_STREQ(ini.GetValue("server", "ratio"), "1.5");
    EXPECT_STREQ(ini.GetValue("server", "on"), "true");
    EXPECT_STREQ(ini.GetValue("server", "list"), "[1,\"a\"]");
    // "App" sorts first; "app" falls into it and its value wins.
    EXPECT_STREQ(ini.GetValue("App", "k"), "lower");
    // This key exists only in the upper-case section, so it shows that the two sections were
    // merged rather than one replacing the other.
    EXPECT_STREQ(ini.GetValue("App", "only"), "x");
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    // Four top-level members leave two sections: "app" merged into "App", and "alone" was dropped.
    EXPECT_EQ(sections.size(), 2u) << text;
    // CSimpleIniA compares names without regard to case, so a lookup cannot tell which spelling
    // was written. The raw text can.
    EXPECT_NE(text.find("[App]"), std::string::npos);
    // Lookups by name say nothing about order either, so positions in the text are compared. The
    // input lists port before host and list last.
    EXPECT_LT(text.find("list"), text.find("port"));
    EXPECT_LT(text.find("host"), text.find("port"));

    // Data without a single section is not an error; it gives empty text and the node still
    // returns true.
    const NodeProbeResult empty = probe.Run("IniToString", {{"Data", R"({"a": 1})"}});
    EXPECT_TRUE(empty.returned);
    EXPECT_EQ(empty.outputs.at("String"), "");
}

// Each refused character would be read back as structure: ']' ends a section name early, '='
// splits a key, a leading '[', ';' or '#' turns a key into a header or comment, and a line break
// in a value lets "[evil]" open a section. In the expected messages a NUL appears as a backslash
// and a zero, while a line break appears as itself.
TEST(IniToStringTest, RefusesWhatWouldChangeTheStructure)
{
    struct Case
    {
        std::string data;
        std::string errorStart;
    };
    const Case cases[] = {
        {"", "IniToString: Data is required"},
        {"[1]", "IniToString: Data must be an object"},
        {"\"s\"", "IniToString: Data must be an object"},
        {"{", "IniToString: Error: [json.exception.parse_error"},
        {R"({"a]b": {"k": "v"}})", "IniToString: Section name 'a]b' cannot contain a line break or ']'"},
        {R"({"a\nb": {"k": "v"}})", "IniToString: Section name 'a\nb' cannot contain"},
        {R"({"s": {"k=x": "v"}})", "IniToString: Key 'k=x' in section 's' cannot contain a line break or '='"},
        {R"({"s": {"k\r": "v"}})", "IniToString: Key 'k\r' in section 's' cannot contain"},
        {R"({"s": {"[t]": "v"}})", "IniToString: Key '[t]' in section 's' cannot start with '[', ';' or '#'"},
        {R"({"s": {";k": "v"}})", "IniToString: Key ';k' in section 's' cannot start with"},
        {R"({"s": {"k": "v\n[evil]"}})", "IniToString: Value of key 'k' in section 's' cannot contain a line break"},
        // A NUL byte would end the name or value; an empty key would be read back as none.
        {R"({"a\u0000b": {"k": "v"}})", "IniToString: Section name 'a\\0b' cannot contain a NUL byte"},
        {R"({"s": {"k\u0000x": "v"}})", "IniToString: Key 'k\\0x' in section 's' cannot contain a NUL byte"},
        {R"({"s": {"k": "v\u0000w"}})", "IniToString: Value of key 'k' in section 's' cannot contain a NUL byte"},
        {R"({"s": {"": "v"}})", "IniToString: Key '' in section 's' cannot be empty"},
        {R"({"": {"": "v"}})", "IniToString: Key '' in section '' cannot be empty"},
    };
    NodeProbe probe;
    for (const Case& c : cases)
    {
        const NodeProbeResult r = probe.Run("IniToString", {{"Data", c.data}});
        EXPECT_FALSE(r.returned);
        EXPECT_EQ(r.error.rfind(c.errorStart, 0), 0u) << r.error;
        EXPECT_EQ(r.outputs.at("Success"), "false");
        EXPECT_EQ(r.outputs.at("String"), "");
    }
}

TEST(IniToStringTest, WhatIsWrittenReadsBackAsTheSameData)
{
    const char* cases[] = {
        R"({"":{"k":"v"},"s":{"a":"1","b":"two words"}})",
        // A first name that begins with U+FEFF is not the text's byte-order mark.
        R"({"":{"\ufeffk":"v"}})",
        R"({"\ufeffs":{"\ufeffk":"\ufeffv"}})",
        R"({"":{"\ufeffk":"v"},"\ufeffs":{"k":"v"}})",
    };
    NodeProbe probe;
    for (const char* data : cases)
    {
        const NodeProbeResult written = probe.Run("IniToString", {{"Data", data}});
        ASSERT_TRUE(written.returned) << written.error;
        const NodeProbeResult read = probe.Run("LoadIniString", {{"Ini", written.outputs.at("String")}});
        ASSERT_TRUE(read.returned) << read.error;
        // Both sides are parsed first, so spacing and member order do not count but types do: the
        // "1" must come back as a string, not as a number.
        EXPECT_EQ(nlohmann::json::parse(read.outputs.at("Data")), nlohmann::json::parse(data)) << data;
    }
}

// The node returns true with no error for good and bad text alike; the verdict is carried by
// IsValid alone.
TEST(IsStringValidJsonTest, AcceptsExactlyOneStrictValue)
{
    struct Case
    {
        std::string text;
        std::string valid;
    };
    // White space around the value is allowed, but a second value, a comment, a trailing comma or
    // bytes that are not UTF-8 are not. The explicit length 7 keeps the NUL and what follows it;
    // cut at the NUL, the text would be a valid [1]. The 100,000 open brackets check that extreme
    // nesting gets an answer instead of exhausting the stack.
    const Case cases[] = {
        {"", "false"},
        {"42", "true"},
        {"null", "true"},
        {"true", "true"},
        {"\"t\"", "true"},
        {" [1] \n", "true"},
        {"{'a':1}", "false"},
        {"[1,]", "false"},
        {"{} {}", "false"},
        {"/*c*/1", "false"},
        {"\"\xFF\"", "false"},
        {std::string("[1]\0[2]", 7), "false"},
        {std::string(100000, '['), "false"},
    };
    NodeProbe probe;
    for (const Case& c : cases)
    {
        const NodeProbeResult r = probe.Run("IsStringValidJson", {{"Text", c.text}});
        EXPECT_TRUE(r.returned);
        EXPECT_TRUE(r.error.empty());
        // Cut to 20 characters so that a failure on the 100,000-bracket case stays readable.
        EXPECT_EQ(r.outputs.at("IsValid"), c.valid) << c.text.substr(0, 20);
    }
    NodeProbeResult empty = probe.Run("IsStringValidJson");
    EXPECT_EQ(empty.outputs.at("IsValid"), "false");
}

TEST(JsonToStringTest, IndentsByFourSpacesWithMembersInOrder)
{
    struct Case
    {
        std::string data;
        std::string text;
    };
    // Empty containers stay on one line, non-ASCII text is not escaped, and of two members with
    // the same name the last one wins. Scalars are written bare, without the white space that
    // stood around them.
    const Case cases[] = {
        {R"({"b": 1, "a": [], "c": {"d": "é", "e": [1.5, null]}})",
         "{\n    \"a\": [],\n    \"b\": 1,\n    \"c\": {\n        \"d\": \"é\",\n        \"e\": [\n            1.5,\n"
         "            null\n        ]\n    }\n}"},
        {"[]", "[]"},
        {"{}", "{}"},
        {"5", "5"},
        {" \"text\" ", "\"text\""},
        {R"({"a": 1, "a": 2})", "{\n    \"a\": 2\n}"},
    };
    NodeProbe probe;
    for (const Case& c : cases)
    {
        const NodeProbeResult r = probe.Run("JsonToString", {{"Data", c.data}});
        EXPECT_TRUE(r.returned) << r.error;
        EXPECT_EQ(r.outputs.at("String"), c.text);
        EXPECT_EQ(r.outputs.at("Success"), "true");
    }
    for (const auto& [data, errorStart] : std::vector<std::pair<std::string, std::string>>{
             {"", "JsonToString: Data is required"},
             {R"({"a": })", "JsonToString: Invalid JSON: [json.exception.parse_error"},
             {std::string("[1]\0[2]", 7), "JsonToString: Invalid JSON: [json.exception.parse_error.101]"},
         })
    {
        const NodeProbeResult r = probe.Run("JsonToString", {{"Data", data}});
        EXPECT_FALSE(r.returned);
        EXPECT_EQ(r.error.rfind(errorStart, 0), 0u) << r.error;
        // Compares the whole map, so a refusal must set these two pins and no others.
        EXPECT_EQ(r.outputs, (std::map<std::string, std::string>{{"Success", "false"}, {"String", ""}}));
    }
}
