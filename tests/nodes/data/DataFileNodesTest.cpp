/*
 * Saves and loads text, JSON, YAML and INI files through their nodes and checks the files on disk
 * as well as the node outputs. FileProbe supplies the flow directory, the cache directory and the
 * probe that runs the nodes, and several runs in a test share them, so a later run sees the files
 * of an earlier one. One test lowers the process's file size limit to make a write fail for real,
 * and a small guard type undoes that when its block ends. Expected errors are mostly matched by
 * prefix, since the rest of the text comes from a parser or the system.
 */
#include <csignal>
#include <filesystem>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/nodes/FileProbe.h"
#include "support/nodes/NodeProbe.h"

namespace fs = std::filesystem;

namespace
{
// Limits the size of files this process may write, for as long as it lives.
struct FileSizeLimit
{
    // The signal has to be ignored before the limit drops: by default SIGXFSZ ends the process,
    // whereas an ignored one lets the oversized write return an error that the node can report.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_Saved);
        m_Handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Saved;
        // Lowers the soft limit and leaves the hard one alone, because an unprivileged process
        // could not raise a hard limit again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse order, so the default signal action is not back in force
    // while the low limit still applies. Both settings belong to the whole process and would
    // otherwise affect later tests.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_Saved);
        std::signal(SIGXFSZ, m_Handler);
    }
    // The soft and hard limits as they were before the constructor changed anything.
    rlimit m_Saved{};
    // The disposition that signal() returned, put back by the destructor.
    void (*m_Handler)(int);
};
} // namespace

TEST(DataFileNodesTest, SavesReplaceTheWholeFileAndCreateParents)
{
    FileProbe f;
    NodeProbeResult first =
        f.probe.Run("SaveToTextFile", {{"Content", "a long first text"}, {"Filename", "sub/dir/x.txt"}});
    ASSERT_TRUE(first.returned) << first.error;
    EXPECT_EQ(first.outputs["Path"], (f.FlowDir() / "sub/dir/x.txt").string());
    EXPECT_EQ(first.outputs["Success"], "true");
    EXPECT_TRUE(first.Logged("SaveToTextFile: Saved to " + (f.FlowDir() / "sub/dir/x.txt").string()));
    // The second text is shorter than the first on purpose: writing 5 bytes over 17 without
    // truncating would leave the tail of the old text behind.
    ASSERT_TRUE(f.probe.Run("SaveToTextFile", {{"Content", "short"}, {"Filename", "sub/dir/x.txt"}}).returned);
    EXPECT_EQ(ReadFileText(f.FlowDir() / "sub/dir/x.txt"), "short");

    // Names whose dots fold away stay inside.
    NodeProbeResult folded = f.probe.Run("SaveToTextFile", {{"Content", "y"}, {"Filename", "sub/../y.txt"}});
    ASSERT_TRUE(folded.returned) << folded.error;
    EXPECT_EQ(folded.outputs["Path"], (f.FlowDir() / "y.txt").string());

    // UseCache picks the cache directory only for "true", "True" and "1".
    ASSERT_TRUE(f.probe.Run("SaveToTextFile", {{"Content", "c"}, {"Filename", "c.txt"}, {"UseCache", "1"}}).returned);
    EXPECT_EQ(ReadFileText(f.dir / "cache" / "c.txt"), "c");
    // "TRUE" is not one of the accepted spellings. It does not make the save fail; the file simply
    // goes to the flow directory.
    ASSERT_TRUE(
        f.probe.Run("SaveToTextFile", {{"Content", "d"}, {"Filename", "d.txt"}, {"UseCache", "TRUE"}}).returned);
    EXPECT_EQ(ReadFileText(f.FlowDir() / "d.txt"), "d");
}

TEST(DataFileNodesTest, SaveToJsonFileKeepsTheTypeOfItsData)
{
    struct Case
    {
        // A std::string and not a C string, because one case contains a NUL in the middle and
        // needs its length of 7 kept.
        std::string data;
        std::string file;
    };
    // Data that parses as JSON is written as that value, indented by four spaces and with sorted
    // keys, so "b" before "a" comes out as "a" before "b". Other text becomes a JSON string, and
    // empty data becomes null. The lone byte E9 is not valid UTF-8 and is written as the
    // replacement character, bytes EF BF BD.
    const Case cases[] = {
        {"", "null"},
        {"42", "42"},
        {"word", "\"word\""},
        {R"({"b":[1,2],"a":"x"})", "{\n    \"a\": \"x\",\n    \"b\": [\n        1,\n        2\n    ]\n}"},
        {"caf\xE9", "\"caf\xEF\xBF\xBD\""},
        // Text after the value, even after a NUL, makes it a plain text.
        {std::string("[1]\0[2]", 7), "\"[1]\\u0000[2]\""},
    };
    FileProbe f;
    for (const Case& c : cases)
    {
        NodeProbeResult r = f.probe.Run("SaveToJsonFile", {{"Data", c.data}, {"Filename", "v.json"}});
        ASSERT_TRUE(r.returned) << r.error;
        EXPECT_EQ(ReadFileText(f.FlowDir() / "v.json"), c.file) << c.data;
    }
}

TEST(DataFileNodesTest, SaveToJsonFileFailsForANumberNoDoubleHolds)
{
    FileProbe f;
    f.dir.WriteFile("flows/probe/v.json", "old");
    // The largest double is about 1.8e308, so even 2e308 overflows. Such data is refused, also
    // when nested, and does not fall back to being saved as a string the way "word" does.
    for (const char* data : {"1e400", "[1, -1e400]", R"({"a": {"b": 2e308}})"})
    {
        SCOPED_TRACE(data);
        NodeProbeResult r = f.probe.Run("SaveToJsonFile", {{"Data", data}, {"Filename", "v.json"}});
        EXPECT_FALSE(r.returned);
        EXPECT_EQ(r.error.rfind("SaveToJsonFile: Invalid JSON: [json.exception.out_of_range.406]", 0), 0u) << r.error;
        EXPECT_EQ(r.outputs["Success"], "false");
        EXPECT_EQ(r.outputs["Path"], "");
        // The refusal comes before the target is touched, so the earlier file is still whole.
        EXPECT_EQ(ReadFileText(f.FlowDir() / "v.json"), "old");
    }
    // A missing Filename is still the failure named first.
    EXPECT_EQ(f.probe.Run("SaveToJsonFile", {{"Data", "1e400"}}).error, "SaveToJsonFile: Filename is required");
}

TEST(DataFileNodesTest, AFailedSaveKeepsTheOldFile)
{
    FileProbe f;
    f.dir.WriteFile("flows/probe/keep.txt", "old content");
    // Declared outside the block so that the result outlives the size limit.
    NodeProbeResult r;
    {
        // 4096 bytes cannot fit under 1024, so the write fails. The block ends before the checks,
        // which keeps the limit from hitting anything the test framework may write to a file.
        FileSizeLimit limit(1024);
        r = f.probe.Run("SaveToTextFile", {{"Content", std::string(4096, 'x')}, {"Filename", "keep.txt"}});
    }
    EXPECT_FALSE(r.returned);
    EXPECT_EQ(r.error.rfind("SaveToTextFile: Failed to write file: ", 0), 0u) << r.error;
    EXPECT_EQ(r.outputs["Success"], "false");
    EXPECT_EQ(r.outputs["Path"], "");
    EXPECT_EQ(ReadFileText(f.FlowDir() / "keep.txt"), "old content");
    size_t entries = 0;
    // Counts what is in the flow directory. keep.txt alone makes 1, so a partly written temporary
    // file would raise the count.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(f.FlowDir()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

TEST(DataFileNodesTest, LoadersReadRegularFilesOnly)
{
    FileProbe f;
    f.dir.WriteFile("flows/probe/bom.json", "\xEF\xBB\xBF{\"b\": 1, \"a\": [true]}");
    f.dir.WriteFile("flows/probe/bom.txt", "\xEF\xBB\xBFline\r\n");
    f.dir.WriteFile("flows/probe/empty", "");
    f.dir.WriteFile("flows/probe/huge.json", "[1e400]");
    // A reader that stopped at the NUL would see a valid "[1]". The case expects a parse error,
    // which shows that all 7 bytes reach the parser.
    f.dir.WriteFile("flows/probe/nul.json", std::string("[1]\0[2]", 7));
    f.dir.WriteFile("flows/probe/doc.yaml", "b: 1\na: [x, !!int 2]\n");
    f.dir.WriteFile("flows/probe/doc.ini", "[s]\nk = v\n");
    fs::create_directories(f.FlowDir() / "folder");
    const std::string base = f.FlowDir().string() + "/";

    struct Case
    {
        const char* type;
        const char* file;
        bool success;
        std::string value; // the value output, or the error when the load fails
    };
    // The same input means different things to the loaders. An empty file is empty text, null for
    // YAML and {} for INI, but an error for JSON. A byte order mark stays in loaded text and is
    // dropped from JSON. In YAML an untagged 1 loads as the string "1", while the tag !!int makes
    // 2 a number.
    const Case cases[] = {
        {"LoadTextFile", "bom.txt", true, "\xEF\xBB\xBFline\r\n"},
        {"LoadTextFile", "empty", true, ""},
        {"LoadTextFile", "folder", false, "LoadTextFile: Failed to open file: " + base + "folder"},
        {"LoadTextFile", "missing", false, "LoadTextFile: Failed to open file: " + base + "missing"},
        {"LoadJsonFile", "bom.json", true, R"({"a":[true],"b":1})"},
        {"LoadJsonFile", "empty", false, "LoadJsonFile: Invalid JSON in file: [json.exception.parse_error.101]"},
        {"LoadJsonFile", "huge.json", false, "LoadJsonFile: Invalid JSON in file: [json.exception.out_of_range.406]"},
        {"LoadJsonFile", "nul.json", false, "LoadJsonFile: Invalid JSON in file: [json.exception.parse_error.101]"},
        {"LoadJsonFile", "folder", false, "LoadJsonFile: Failed to open file: " + base + "folder"},
        {"LoadYamlFile", "doc.yaml", true, R"({"a":["x",2],"b":"1"})"},
        {"LoadYamlFile", "empty", true, "null"},
        {"LoadYamlFile", "missing", false, "LoadYamlFile: Invalid YAML in file: bad file: " + base + "missing"},
        {"LoadYamlFile", "folder", false, "LoadYamlFile: Invalid YAML in file: bad file: " + base + "folder"},
        {"LoadIniFile", "doc.ini", true, R"({"s":{"k":"v"}})"},
        {"LoadIniFile", "empty", true, "{}"},
        {"LoadIniFile", "missing", false, "LoadIniFile: Failed to load INI file"},
        {"LoadIniFile", "folder", false, "LoadIniFile: Failed to load INI file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " " + c.file);
        NodeProbeResult r = f.probe.Run(c.type, {{"Filename", c.file}});
        EXPECT_EQ(r.returned, c.success);
        EXPECT_EQ(r.outputs["Success"], c.success ? "true" : "false");
        // LoadTextFile puts its value on Content; the other loaders in the table use Data.
        const std::string valuePin = std::string(c.type) == "LoadTextFile" ? "Content" : "Data";
        if (c.success)
        {
            EXPECT_EQ(r.outputs[valuePin], c.value);
            EXPECT_TRUE(r.Logged(std::string(c.type) + ": Loaded from " + base + c.file));
        }
        else
        {
            EXPECT_EQ(r.error.rfind(c.value, 0), 0u) << r.error;
            EXPECT_EQ(r.outputs[valuePin], "");
        }
    }

    // UseCache reads below the cache directory.
    f.dir.WriteFile("cache/c.yaml", "k: v");
    EXPECT_EQ(f.probe.Run("LoadYamlFile", {{"Filename", "c.yaml"}, {"UseCache", "True"}}).outputs["Data"],
              R"({"k":"v"})");
    // "yes" does not select the cache, so the name is looked up in the flow directory, where there
    // is no c.yaml.
    EXPECT_FALSE(f.probe.Run("LoadYamlFile", {{"Filename", "c.yaml"}, {"UseCache", "yes"}}).returned);
}

TEST(DataFileNodesTest, WhatIsSavedLoadsBackUnchanged)
{
    FileProbe f;
    // Mixes both kinds of line ending, leaves out the final one and ends in a two-byte UTF-8
    // character, so any newline translation or added line feed on the way would show.
    const std::string text = "first line\nsecond\r\nno final line feed \xC3\xA9";
    ASSERT_TRUE(f.probe.Run("SaveToTextFile", {{"Content", text}, {"Filename", "t.txt"}}).returned);
    EXPECT_EQ(f.probe.Run("LoadTextFile", {{"Filename", "t.txt"}}).outputs["Content"], text);

    // Already compact and with sorted keys, the form LoadJsonFile outputs. The file in between is
    // indented, so the text matches again because the loader rewrites it.
    const std::string json = R"({"a":[1,2.5,"x",null],"b":{"c":true}})";
    ASSERT_TRUE(f.probe.Run("SaveToJsonFile", {{"Data", json}, {"Filename", "d.json"}}).returned);
    EXPECT_EQ(f.probe.Run("LoadJsonFile", {{"Filename", "d.json"}}).outputs["Data"], json);
}
