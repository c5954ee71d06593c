#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/TextCase.h"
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

namespace
{
using CsvRows = std::vector<std::vector<std::string>>;

CsvRows ParsedRows(const HostServices& table, HostCsvData* data)
{
    CsvRows rows;
    for (uint32_t r = 0; data && r < data->row_count; ++r)
    {
        rows.emplace_back();
        for (uint32_t i = 0; i < data->rows[r].cell_count; ++i)
            rows.back().emplace_back(data->rows[r].cells[i]);
    }
    table.csv_free(data);
    return rows;
}

// A HostCsvData view over a table, as a plugin builds one for csv_write.
struct CsvView
{
    explicit CsvView(CsvRows& rows)
    {
        for (auto& row : rows)
        {
            cells.emplace_back();
            for (auto& cell : row)
                cells.back().push_back(cell.data());
        }
        for (auto& row : cells)
            views.push_back(HostCsvRow{row.data(), static_cast<uint32_t>(row.size())});
        data = HostCsvData{views.data(), static_cast<uint32_t>(views.size())};
    }
    std::vector<std::vector<char*>> cells;
    std::vector<HostCsvRow> views;
    HostCsvData data{};
};
} // namespace

// csv_write writes what CsvToString writes, and csv_parse and LoadCsvString read it back alike.
TEST_F(HostData, CsvRoundTripsAgreeWithTheCsvNodes)
{
    const CsvRows tables[] = {
        {{"a", "b"}, {"c", "d"}},
        {{"say \"hi\"", "x"}, {"\"\"", ""}},       // quotes doubled and undoubled
        {{"line\nbreak", "cr\rhere"}, {"1", "2"}}, // line breaks stay in their cells
        {{"head"}, {""}, {"tail"}},                // a row of one empty cell
        {{"\xEF\xBB\xBF"
          "marked",
          "x"},
         {"y", "z"}}, // a first cell that begins with U+FEFF
        {{"a,b", " spaced "}, {"", ""}},
    };
    NodeProbe probe;
    for (CsvRows rows : tables)
    {
        SCOPED_TRACE(rows.front().front());
        CsvView view(rows);
        const std::string written = Owned(table.csv_write(&view.data, ','));
        nlohmann::json data = {{"rows", rows}};
        const NodeProbeResult node = probe.Run("CsvToString", {{"Data", data.dump()}});
        EXPECT_EQ(written, node.outputs.at("String"));
        EXPECT_EQ(ParsedRows(table, table.csv_parse(written.c_str(), ',')), rows);
        const NodeProbeResult read = probe.Run("LoadCsvString", {{"Csv", written}});
        const nlohmann::json expected = {{"headers", rows.front()}, {"rows", CsvRows(rows.begin() + 1, rows.end())}};
        EXPECT_EQ(nlohmann::json::parse(read.outputs.at("Data")), expected);
        // Another delimiter reads back too.
        const std::string semicolons = Owned(table.csv_write(&view.data, ';'));
        EXPECT_EQ(ParsedRows(table, table.csv_parse(semicolons.c_str(), ';')), rows);
    }
    EXPECT_EQ(ParsedRows(table, table.csv_parse("", ',')), CsvRows{});
    EXPECT_EQ(ParsedRows(table, table.csv_parse("p;\"q;r\"\n", ';')), (CsvRows{{"p", "q;r"}}));
    EXPECT_EQ(table.csv_parse(nullptr, ','), nullptr);
    table.csv_free(nullptr);
    // The quote or a line break cannot delimit cells.
    EXPECT_EQ(table.csv_parse("a\"b", '"'), nullptr);
    CsvRows one = {{"a"}};
    CsvView view(one);
    EXPECT_EQ(Owned(table.csv_write(&view.data, '"')), "<null>");
    EXPECT_EQ(Owned(table.csv_write(&view.data, '\n')), "<null>");
    EXPECT_EQ(Owned(table.csv_write(nullptr, ',')), "<null>");
}

// ini_get reads what LoadIniString reads; ini_set changes one value, which then reads back through
// both, and leaves every other byte of the text as the plugin gave it.
TEST_F(HostData, IniAgreesWithTheIniNodes)
{
    struct Case
    {
        const char* ini;
        const char* section; // where ini_set writes k=v
        const char* expected;
    };
    const Case cases[] = {
        {"top = 1\n; comment\n[s]\nk = v \r\n[t]\nk=other\n", nullptr,
         "top = 1\nk = v\n; comment\n[s]\nk = v \r\n[t]\nk=other\n"}, // before the first section
        {"; keep me\n\n[t]\nx=1\n\n[s]\nk = old ; not a comment\n", "s", "; keep me\n\n[t]\nx=1\n\n[s]\nk = v\n"},
        {"[S]\r\nK=old\r\n[s]\r\nk =\r\n", "s", "[S]\r\nK=v\r\n[s]\r\nk = v\r\n"}, // every line, any case
        {"[b]\n# c\n[a]\nx=1\n", "new", "[b]\n# c\n[a]\nx=1\n\n[new]\nk = v\n"},
        {"", "new", "[new]\nk = v\n"},
        {"", nullptr, "k = v\n"},
    };
    NodeProbe probe;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ini);
        const std::string read = probe.Run("LoadIniString", {{"Ini", c.ini}}).outputs["Data"];
        const nlohmann::json before = read.empty() ? nlohmann::json::object() : nlohmann::json::parse(read);
        for (const auto& [section, keys] : before.items())
            for (const auto& [key, value] : keys.items())
                EXPECT_EQ(table.ini_get(c.ini, section.empty() ? nullptr : section.c_str(), key.c_str()), value);

        const std::string changed = Owned(table.ini_set(c.ini, c.section, "k", "v"));
        EXPECT_EQ(changed, c.expected);
        EXPECT_STREQ(table.ini_get(changed.c_str(), c.section, "k"), "v") << changed;
        nlohmann::json after = nlohmann::json::parse(probe.Run("LoadIniString", {{"Ini", changed}}).outputs.at("Data"));
        nlohmann::json expected = before;
        for (auto& [section, keys] : expected.items())
            for (auto& [key, value] : keys.items())
                if (ToLowerAscii(section) == (c.section ? c.section : "") && ToLowerAscii(key) == "k")
                    value = "v";
        for (const auto& [section, keys] : expected.items())
            for (const auto& [key, value] : keys.items())
                EXPECT_EQ(after[section][key], value) << section << "/" << key;
    }
    const char* ini = "top=1\n[s]\nk=v\n[t]\nk=other\n[s]\nk2=\n";
    EXPECT_STREQ(table.ini_get(ini, "s", "top"), "");
    EXPECT_STREQ(table.ini_get(ini, "S", "K2"), "");
    int count = -1;
    char** sections = table.ini_get_sections(ini, &count);
    EXPECT_EQ(Strings(sections, count), (std::vector<std::string>{"s", "t", "s"})) << "text order, repeats included";
    sections = table.ini_get_sections("top=1\n; [c]\n", &count);
    EXPECT_EQ(sections, nullptr) << "the unnamed section has no header";
    EXPECT_EQ(count, 0);
    char** keys = table.ini_get_keys(ini, "s", &count);
    EXPECT_EQ(Strings(keys, count), (std::vector<std::string>{"k", "k2"}));
    EXPECT_EQ(table.ini_get_keys(ini, "none", &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(table.ini_get_sections(ini, nullptr), nullptr);
    // What the reader would not read back as given gives no text.
    EXPECT_EQ(Owned(table.ini_set("", "s", "bad=key", "v")), "<null>");
    EXPECT_EQ(Owned(table.ini_set("", "s", "k", "two\nlines")), "<null>");
    EXPECT_EQ(Owned(table.ini_set("", "\ts", "k", "v")), "<null>");
    EXPECT_EQ(Owned(table.ini_set("", "s", "k", " padded ")), "<null>");
    EXPECT_EQ(Owned(table.ini_set("", "s", nullptr, "v")), "<null>");
}

// Nesting past the project's limit answers as invalid JSON does, without exhausting the stack.
TEST_F(HostData, DeeplyNestedJsonIsInvalid)
{
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_STREQ(table.json_get_value(deep.c_str(), ""), "");
    EXPECT_EQ(Owned(table.json_pretty(deep.c_str())), "<null>");
    EXPECT_FALSE(table.json_is_valid(deep.c_str()));
    const std::string within = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(table.json_is_valid(within.c_str()));
    EXPECT_EQ(table.json_get_value(within.c_str(), nullptr), within);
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
