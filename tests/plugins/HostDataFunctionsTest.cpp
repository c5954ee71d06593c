#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/HostServicesImpl.h"
#include "support/nodes/NodeProbe.h"

class HostData : public ::testing::Test
{
protected:
    HostServicesImpl host;
    const HostServices& table = *host.GetServices();

    // Takes a malloc'd result, frees it through the table.
    std::string Owned(char* text)
    {
        if (!text)
            return "<null>";
        std::string copy = text;
        table.free(text);
        return copy;
    }
    std::vector<std::string> Strings(char** array, int count)
    {
        std::vector<std::string> values;
        for (int i = 0; array && i < count; ++i)
            values.emplace_back(array[i]);
        table.free_string_array(array, static_cast<uint32_t>(count));
        return values;
    }
};

TEST_F(HostData, JsonGetValueFollowsDottedPaths)
{
    struct Case
    {
        const char* json;
        const char* path;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"a":{"b":[10,20]}})", "a.b.1", "20"},
        {R"({"a":{"b":[10,20]}})", "a.b", "[10,20]"},
        {R"({"a":{"b":[10,20]}})", "a", R"({"b":[10,20]})"},
        {R"({"a":{"b":[10,20]}})", "a.c", ""},
        {R"({"n":"x\n"})", "n", "x\n"},
        {R"({"n":"x"})", "", R"({"n":"x"})"},
        {R"({"n":"x"})", nullptr, R"({"n":"x"})"},
        {"[1,2]", "5", ""},
        {"[1,2]", "-1", ""},
        {"[1,2]", "x", ""},
        {R"({"0":true})", "0", "true"},
        {R"({"a":1} // comment)", "a", ""},
        {R"({"a":1} trailing)", "a", ""},
        {R"({"a":"é"})", "", R"({"a":"é"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.json_get_value(c.json, c.path), c.expected) << c.json << " / " << (c.path ? c.path : "null");
    EXPECT_STREQ(table.json_get_value(nullptr, "a"), "");
}

TEST_F(HostData, JsonPrettyAndValidity)
{
    EXPECT_EQ(Owned(table.json_pretty(R"({"a":1})")), "{\n  \"a\": 1\n}");
    EXPECT_EQ(Owned(table.json_pretty("{bad")), "<null>");
    EXPECT_EQ(Owned(table.json_pretty(nullptr)), "<null>");
    EXPECT_TRUE(table.json_is_valid("[1, 2]"));
    EXPECT_FALSE(table.json_is_valid(""));
    EXPECT_FALSE(table.json_is_valid(nullptr));
    EXPECT_FALSE(table.json_is_valid("[1] /* no comments */"));
}

TEST_F(HostData, CsvParseSplitsLinesAndCells)
{
    struct Case
    {
        const char* text;
        char delimiter;
        std::vector<std::vector<std::string>> rows;
    };
    const Case cases[] = {
        {"a,b\nc", ',', {{"a", "b"}, {"c"}}},
        {"a,b\n\n\nc\n", ',', {{"a", "b"}, {"c"}}},
        {"a,b\r\n \n", ',', {{"a", "b\r"}, {" "}}},
        {"\"x,y\",z,", ',', {{"x,y", "z", ""}}},
        {"\"a\"\"b\"", ',', {{"ab"}}},
        {"p;q", ';', {{"p", "q"}}},
        {"", ',', {}},
    };
    for (const Case& c : cases)
    {
        HostCsvData* data = table.csv_parse(c.text, c.delimiter);
        ASSERT_NE(data, nullptr);
        std::vector<std::vector<std::string>> rows;
        for (uint32_t r = 0; r < data->row_count; ++r)
        {
            rows.emplace_back();
            for (uint32_t i = 0; i < data->rows[r].cell_count; ++i)
                rows.back().emplace_back(data->rows[r].cells[i]);
        }
        table.csv_free(data);
        EXPECT_EQ(rows, c.rows) << c.text;
    }
    EXPECT_EQ(table.csv_parse(nullptr, ','), nullptr);
    table.csv_free(nullptr);
}

TEST_F(HostData, CsvWriteQuotesOnlyWhatNeedsIt)
{
    char x[] = "x,y";
    char q[] = "q\"r";
    char e[] = "";
    char* cells[] = {x, q, e};
    HostCsvRow row{cells, 3};
    HostCsvData data{&row, 1};
    EXPECT_EQ(Owned(table.csv_write(&data, ';')), "x,y;\"q\"\"r\";\n");
    HostCsvData empty{nullptr, 0};
    EXPECT_EQ(Owned(table.csv_write(&empty, ',')), "");
    EXPECT_EQ(Owned(table.csv_write(nullptr, ',')), "<null>");
}

TEST_F(HostData, IniReadsSectionsAndKeys)
{
    const char* ini = "top = 1\n; comment\n[s]\nk = v \r\n[t]\nk=other\n[s]\nk2=\n[broken\nz=9\n";
    EXPECT_STREQ(table.ini_get(ini, nullptr, "top"), "1");
    EXPECT_STREQ(table.ini_get(ini, "s", "k"), "v \r");
    EXPECT_STREQ(table.ini_get(ini, "t", "k"), "other");
    EXPECT_STREQ(table.ini_get(ini, "s", "top"), "");
    EXPECT_STREQ(table.ini_get(ini, "s", "z"), "9") << "a header without ] names no section";
    int count = -1;
    char** sections = table.ini_get_sections(ini, &count);
    EXPECT_EQ(Strings(sections, count), (std::vector<std::string>{"s", "t", "s"}));
    char** keys = table.ini_get_keys(ini, "s", &count);
    EXPECT_EQ(Strings(keys, count), (std::vector<std::string>{"k", "k2", "z"}));
    EXPECT_EQ(table.ini_get_keys(ini, "none", &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(table.ini_get_sections(ini, nullptr), nullptr);
}

TEST_F(HostData, IniSetReplacesOrAddsOneLine)
{
    struct Case
    {
        const char* ini;
        const char* section;
        std::string expected;
    };
    const Case cases[] = {
        {"", "s", "[s]\nk=v\n"},
        {"", nullptr, "k=v\n"},
        {"[s]\nk = old ; note\n[t]\nx=1", "s", "[s]\nk=v\n[t]\nx=1\n"},
        {"[s]\na=1\n[t]\nx=1\n", "s", "[s]\na=1\nk=v\n[t]\nx=1\n"},
        {"a=1\n[t]\nx=1\n", nullptr, "a=1\n[t]\nx=1\nk=v\n"},
        {"[s]\nk=1\nk=2\n", "s", "[s]\nk=v\nk=v\n"},
        {nullptr, "s", "[s]\nk=v\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Owned(table.ini_set(c.ini, c.section, "k", "v")), c.expected) << (c.ini ? c.ini : "null");
    EXPECT_EQ(Owned(table.ini_set("", "s", nullptr, "v")), "<null>");
}

// Plugins and flows judge the same text alike: json_is_valid agrees with the IsStringValidJson node.
TEST_F(HostData, JsonValidityAgreesWithTheNode)
{
    NodeProbe probe;
    for (const char* text : {"{\"a\":[1,2,{\"b\":null}]}", "[1, 2]", "\"text\"", "42", "", "{bad}", "[1,]",
                             "{\"a\":1} // comment", "{\"a\":1} extra", "  {\"a\" : true}  "})
    {
        const NodeProbeResult node = probe.Run("IsStringValidJson", {{"Text", text}});
        EXPECT_EQ(table.json_is_valid(text) ? "true" : "false", node.outputs.at("IsValid")) << text;
    }
}
