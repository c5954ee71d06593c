/*
 * Tests the two nodes that move CSV tables in and out of a flow. LoadCsvFile reads a file from the
 * flow's folder or the cache and outputs JSON with headers and rows; CsvToString turns such JSON
 * back into CSV text. Both set Success on success and on failure, and a failed run leaves the data
 * output empty. The last test ties the directions together by writing tables with CsvToString and
 * reading them back with CsvDocument and with Python.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "nodes/data/CsvDocument.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/nodes/FileProbe.h"
#include "support/nodes/NodeProbe.h"

TEST(LoadCsvFileTest, LoadsTablesFromTheSandbox)
{
    struct Case
    {
        std::string content;
        std::string data;
    };
    // Data is compared as exact text, so headers must come before rows, without spaces between
    // tokens. Cells stay strings even when they look like numbers, as "1" shows.
    const Case cases[] = {
        {"a,b\n1,2\n", R"({"headers":["a","b"],"rows":[["1","2"]]})"},
        {"", R"({"headers":[],"rows":[]})"},
        {"a,b\n", R"({"headers":["a","b"],"rows":[]})"},
        // Longer rows are cut to the header's width; a trailing blank line is no row.
        {"\xEF\xBB\xBFh\r\nx,y\r\n\r\n", R"({"headers":["h"],"rows":[["x"]]})"},
        {"a,b\n1,2\n\n", R"({"headers":["a","b"],"rows":[["1","2"]]})"},
        {"n,t\n1,\"two\nlines, \"\"quoted\"\"\"\n", R"({"headers":["n","t"],"rows":[["1","two\nlines, \"quoted\""]]})"},
        // Control characters, quotes and backslashes are escaped as JSON escapes them.
        {"k,l\na\tb\\c\x01,\"\"\"\"\n", R"({"headers":["k","l"],"rows":[["a\tb\\c\u0001","\""]]})"},
        // Bytes that are not UTF-8 are replaced, not refused.
        {"k\n\xE9t\xE9\n", "{\"headers\":[\"k\"],\"rows\":[[\"\xEF\xBF\xBDt\xEF\xBF\xBD\"]]}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.content);
        FileProbe f;
        f.InFlow("t.csv", c.content);
        const NodeProbeResult r = f.probe.Run("LoadCsvFile", {{"Filename", "t.csv"}});
        EXPECT_TRUE(r.returned) << r.error;
        EXPECT_EQ(r.outputs.at("Data"), c.data);
        EXPECT_EQ(r.outputs.at("Success"), "true");
    }
}

TEST(LoadCsvFileTest, FailsWithTheReasonAndEmptyData)
{
    FileProbe f;
    f.InFlow("short.csv", "a,b\n1\n");
    // c.csv exists just in the cache, so a run that looks in the flow's folder can't find it. The
    // UseCache cases depend on that.
    f.dir.WriteFile("cache/c.csv", "c\n3\n");
    // A folder with a .csv name makes the read fail with the badbit message, where a missing file
    // gives the failbit one.
    std::filesystem::create_directories(f.dir / "flows/probe/folder.csv");
    struct Case
    {
        std::map<std::string, std::string> properties;
        std::string error;
    };
    // A row shorter than the header fails the whole load, though a longer one is merely cut. The
    // text after "Failed to read file: " is the message CsvDocument throws, so changing it there
    // breaks these cases.
    const Case cases[] = {
        {{}, "LoadCsvFile: Filename is required"},
        {{{"Filename", "../x.csv"}}, "LoadCsvFile: Directory traversal (..) is not allowed"},
        {{{"Filename", "/etc/passwd"}}, "LoadCsvFile: Absolute paths are not allowed"},
        {{{"Filename", "missing.csv"}},
         "LoadCsvFile: Failed to read file: ios_base::failbit set: iostream stream error"},
        {{{"Filename", "short.csv"}},
         "LoadCsvFile: Failed to read file: data row 1 has 1 cells, fewer than the 2 columns of the header"},
        {{{"Filename", "folder.csv"}}, "LoadCsvFile: Failed to read file: ios_base::badbit set: iostream stream error"},
        // Only the exact spellings select the cache.
        {{{"Filename", "c.csv"}, {"UseCache", "TRUE"}},
         "LoadCsvFile: Failed to read file: ios_base::failbit set: iostream stream error"},
    };
    for (const Case& c : cases)
    {
        const NodeProbeResult r = f.probe.Run("LoadCsvFile", c.properties);
        EXPECT_FALSE(r.returned);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.outputs.at("Success"), "false");
        // Data is written as an empty string on failure, so at() finds it.
        EXPECT_EQ(r.outputs.at("Data"), "");
        EXPECT_TRUE(r.Logged(c.error));
    }
    for (const char* useCache : {"true", "True", "1"})
    {
        const NodeProbeResult r = f.probe.Run("LoadCsvFile", {{"Filename", "c.csv"}, {"UseCache", useCache}});
        EXPECT_EQ(r.outputs.at("Data"), R"({"headers":["c"],"rows":[["3"]]})") << useCache;
    }
}

TEST(CsvToStringTest, WritesHeaderAndRowsQuotingWhatNeedsIt)
{
    struct Case
    {
        std::string data;
        std::string text;
    };
    // Without a headers array no header line is written, but an empty array still gives an empty
    // line. Rows that are not arrays are skipped. Cells that are not strings are written as JSON
    // text and then quoted if needed, so {"k":[1,2]} has its quotes doubled. A row with one empty
    // cell becomes "" to keep it apart from a row with no cells, which is a blank line.
    const Case cases[] = {
        {R"({"headers":["a","b"],"rows":[["1",2]]})", "a,b\n1,2\n"},
        {R"({"rows":[]})", ""},
        {R"({"headers":[],"rows":[]})", "\n"},
        {R"({"rows":["x",["y"]]})", "y\n"},
        {R"({"headers":"a","rows":[[true,null,{"k":[1,2]}]]})", "true,null,\"{\"\"k\"\":[1,2]}\"\n"},
        {R"({"rows":[["a,b","say \"hi\"","two\nlines","cr\r"]]})",
         "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\"\n"},
        {R"({"rows":[["x"],[""],[]]})", "x\n\"\"\n\n"},
    };
    NodeProbe probe;
    for (const Case& c : cases)
    {
        const NodeProbeResult r = probe.Run("CsvToString", {{"Data", c.data}});
        EXPECT_TRUE(r.returned) << c.data << " " << r.error;
        EXPECT_EQ(r.outputs.at("String"), c.text) << c.data;
        EXPECT_EQ(r.outputs.at("Success"), "true");
    }
}

TEST(CsvToStringTest, RefusesDataWithoutRows)
{
    struct Case
    {
        std::string data;
        std::string errorStart;
    };
    // Cells may hold any JSON value, but header names must be strings, hence the type error for
    // [1]. Parser and type errors share the "Error: " prefix.
    const Case cases[] = {
        {"", "CsvToString: Data is required"},
        {"[1]", "CsvToString: Data must contain 'rows' array"},
        {R"({"headers":[]})", "CsvToString: Data must contain 'rows' array"},
        {R"({"rows":{}})", "CsvToString: Data must contain 'rows' array"},
        {"not json", "CsvToString: Error: [json.exception.parse_error.101]"},
        {R"({"headers":[1],"rows":[]})", "CsvToString: Error: [json.exception.type_error.302] type must be string"},
    };
    NodeProbe probe;
    for (const Case& c : cases)
    {
        const NodeProbeResult r = probe.Run("CsvToString", {{"Data", c.data}});
        EXPECT_FALSE(r.returned);
        // Compares just the start of the message, since the library's own wording follows the
        // prefix.
        EXPECT_EQ(r.error.rfind(c.errorStart, 0), 0u) << r.error;
        EXPECT_EQ(r.outputs.at("Success"), "false");
        EXPECT_EQ(r.outputs.at("String"), "");
    }
}

// What CsvToString writes reads back as the same table, by our reader and by Python's csv module.
TEST(CsvToStringTest, OutputReadsBackAsTheSameTable)
{
    // The first table has three cells per row, which matters: nlohmann::json reads a braced list
    // of pairs that begin with strings as an object, so the two-column table is parsed from text
    // instead. Both readers drop a U+FEFF at the very start of the text, so the writer has to keep
    // a first cell's U+FEFF from being taken for that mark.
    const nlohmann::json tables[] = {
        {{"headers", {"name", "note, with comma", "quote \"q\""}},
         {"rows",
          {{"plain", "a,b", "\"quoted\""},
           {"multi\nline", "cr\r\nlf", ""},
           {"  spaced  ", "#not a comment", "\xC3\xA9t\xC3\xA9"}}}},
        // A first cell that begins with U+FEFF is not the text's byte-order mark.
        nlohmann::json::parse(R"({"headers":["\ufeffid","\ufeffname"],"rows":[["\ufeff1","x"]]})"),
        nlohmann::json::parse(R"({"rows":[["\ufeff"],["y"]]})"),
    };
    for (const nlohmann::json& table : tables)
    {
        SCOPED_TRACE(table.dump());
        NodeProbe probe;
        const NodeProbeResult r = probe.Run("CsvToString", {{"Data", table.dump()}});
        ASSERT_TRUE(r.returned) << r.error;
        const std::string text = r.outputs.at("String");

        std::vector<std::vector<std::string>> expected;
        // Rows() counts the header line as its first row, so the headers go first here too.
        if (table.contains("headers"))
            expected.push_back(table["headers"].get<std::vector<std::string>>());
        for (const nlohmann::json& row : table["rows"])
            expected.push_back(row.get<std::vector<std::string>>());

        CsvDocument document;
        std::istringstream stream(text);
        document.ReadCsvStream(stream);
        EXPECT_EQ(document.Rows(), expected);

        TempDir dir;
        const std::filesystem::path csv = dir.WriteFile("out.csv", text);
        // newline='' hands line ends to the csv module unchanged, which the cell with CR LF needs.
        // utf-8-sig removes one leading byte-order mark, as CsvDocument does. json.dumps escapes
        // non-ASCII characters, so the output doesn't depend on the console encoding.
        const std::string script = "import csv, json, sys\n"
                                   "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                   "    print(json.dumps(list(csv.reader(f))))\n";
        const std::filesystem::path py = dir.WriteFile("read.py", script);
        // env looks up python3 on the PATH, so the test needs Python 3 installed.
        const ProcessResult python = RunProcess({"/usr/bin/env", "python3", py.string(), csv.string()});
        // Stops here on failure and shows Python's error output, since there would be no valid
        // JSON to parse below.
        ASSERT_EQ(python.exitCode, 0) << python.err;
        EXPECT_EQ(nlohmann::json::parse(python.out), nlohmann::json(expected));
    }
}
