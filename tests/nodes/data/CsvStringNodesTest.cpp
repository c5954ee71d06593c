/*
 * Feeds CSV text to the nodes that parse it and compares the table they output, as compact JSON
 * text with headers and rows, along with the success flag, the log line or the start of the error.
 * The two tests driven by case tables make a new NodeProbe for every run, so nothing carries over
 * between cases. The last test chains two runs on one probe: the text CsvToString writes goes into
 * LoadCsvString and must give the starting table, byte for byte.
 */
#include <string>

#include <gtest/gtest.h>

#include "support/nodes/NodeProbe.h"

TEST(CsvStringNodesTest, TextBecomesATableOfStrings)
{
    struct Case
    {
        const char* csv;
        const char* json;
    };
    // The first record becomes the headers, and its width sets that of the rows: under "a,b" the
    // row "1,2,3" loses its third cell. Cells stay strings and keep their spaces. A blank line
    // inside the text is a row with one empty cell, as in "h\n\n1", while a blank line at the end
    // adds no row.
    const Case cases[] = {
        {"a,b\n1,2\n3,4", R"({"headers":["a","b"],"rows":[["1","2"],["3","4"]]})"},
        {"a,b", R"({"headers":["a","b"],"rows":[]})"},
        {"a,b\n", R"({"headers":["a","b"],"rows":[]})"},
        {"a,b\r\n1,2\r\n", R"({"headers":["a","b"],"rows":[["1","2"]]})"},
        {"a,b\n1,2,3", R"({"headers":["a","b"],"rows":[["1","2"]]})"},
        {"x,\"a,b\",\"\"\"hi\"\"\"", R"({"headers":["x","a,b","\"hi\""],"rows":[]})"},
        {"a, b", R"({"headers":["a"," b"],"rows":[]})"},
        {"\xEF\xBB\xBF"
         "a\n1",
         R"({"headers":["a"],"rows":[["1"]]})"},
        {"\xEF\xBB\xBF", R"({"headers":[],"rows":[]})"},
        {"n\n1", R"({"headers":["n"],"rows":[["1"]]})"},
        {"x,x\n1,2", R"({"headers":["x","x"],"rows":[["1","2"]]})"},
        {"h\n\n1", R"({"headers":["h"],"rows":[[""],["1"]]})"},
        // A line break inside quotes stays in its cell, as CsvToString writes it.
        {"h\n\"a\nb\"", R"({"headers":["h"],"rows":[["a\nb"]]})"},
        {"a,b\n1,2\n\n", R"({"headers":["a","b"],"rows":[["1","2"]]})"},
    };
    for (const Case& c : cases)
    {
        // The two nodes differ here just in type name and input pin, so one expected table holds
        // for both.
        for (const auto& [type, pin] : {std::pair{"LoadCsvString", "Csv"}, std::pair{"StringToCsv", "String"}})
        {
            NodeProbe probe;
            NodeProbeResult r = probe.Run(type, {{pin, c.csv}});
            EXPECT_TRUE(r.returned) << type << ": " << c.csv << ": " << r.error;
            EXPECT_EQ(r.outputs["Data"], c.json) << type << ": " << c.csv;
            EXPECT_EQ(r.outputs["Success"], "true");
            EXPECT_TRUE(r.Logged(std::string(type) + ": Successfully parsed CSV"));
        }
    }
}

TEST(CsvStringNodesTest, ShortRowsEmptyTextAndBytesThatAreNotUtf8Fail)
{
    struct Case
    {
        const char* type;
        const char* pin;
        const char* csv;
        const char* error;
    };
    // In "a,b\n\n1,2" the blank line counts as a row of one cell, which is too short for two
    // headers, though the same line passes under a single header.
    const Case cases[] = {
        {"LoadCsvString", "Csv", "", "LoadCsvString: CSV string is required"},
        {"StringToCsv", "String", "", "StringToCsv: String is required"},
        {"LoadCsvString", "Csv", "a,b\n1", "LoadCsvString: Error: "},
        {"StringToCsv", "String", "a,b\n\n1,2", "StringToCsv: Error: "},
        {"LoadCsvString", "Csv", "name\ncaf\xE9", "LoadCsvString: Error: [json.exception.type_error.316]"},
        // A short row is reported before a bad byte in an earlier cell.
        {"LoadCsvString", "Csv", "a,b\ncaf\xE9,1\n2", "LoadCsvString: Error: data row 2 has 1 cells"},
    };
    for (const Case& c : cases)
    {
        NodeProbe probe;
        NodeProbeResult r = probe.Run(c.type, {{c.pin, c.csv}});
        EXPECT_FALSE(r.returned) << c.csv;
        // rfind with position 0 matches at the start alone, so this is a prefix test and a case
        // may give just the fixed beginning of a message.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
        EXPECT_EQ(r.outputs["Data"], "");
        EXPECT_EQ(r.outputs["Success"], "false");
    }
}

// What CsvToString writes reads back as the same table.
TEST(CsvStringNodesTest, CsvToStringOutputReadsBack)
{
    // Has a comma, quotes, a line break and an empty last cell, the contents that plain joining
    // with commas would lose. It is written in the node's own compact form because the comparison
    // below is on text.
    const std::string table = R"({"headers":["a","b,c"],"rows":[["1","say \"hi\""],["line\nbreak",""]]})";
    NodeProbe probe;
    NodeProbeResult text = probe.Run("CsvToString", {{"Data", table}});
    ASSERT_TRUE(text.returned) << text.error;
    NodeProbeResult back = probe.Run("LoadCsvString", {{"Csv", text.outputs["String"]}});
    ASSERT_TRUE(back.returned) << back.error;
    EXPECT_EQ(back.outputs["Data"], table);
}
