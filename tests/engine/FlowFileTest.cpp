/*
 * Writes flow JSON into a temporary directory, loads it through Flow::LoadFromFile, saves flows
 * through Flow::SaveToFile and compares the results down to single bytes. A refused load yields a
 * null pointer and a refused save yields false; the reason appears only in the log, so the tests
 * check the return value together with the text in the logger's buffer. That buffer belongs to a
 * process-wide singleton, which makes clearing it at the right moments part of the setup. The
 * later tests cover what surrounds the document itself: failed writes, broken UTF-8, special
 * files, deep nesting and symbolic links.
 */
#include "engine/Flow.h"

#include "core/Logger.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <functional>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{

// gtest builds a new fixture object for each test, so m_Dir is not shared between tests, while the
// logger singleton is and has to be reset by hand.
class FlowFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        Logger::Instance().ClearBuffer();
    }
    // Holds what was logged since the last ClearBuffer, so a test that loads twice sees the
    // messages of both attempts and must search for text that tells them apart, such as the path.
    static std::string LogText() { return Logger::Instance().GetBuffer(); }

    TempDir m_Dir;
};

// Caps the size of files this process may write, so a save fails even for root.
class FileSizeLimit
{
public:
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. The signal is
    // therefore ignored before the limit drops, which turns an oversized write into an ordinary
    // error that the save can report.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_Old);
        m_OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Old;
        // Only the soft limit is lowered. The hard limit keeps its old value, because a process
        // without privileges could not raise it again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse: the old limit returns first, so the process is not left
    // with the low cap while SIGXFSZ has its former action again.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_Old);
        std::signal(SIGXFSZ, m_OldHandler);
    }

private:
    rlimit m_Old{};
    void (*m_OldHandler)(int) = nullptr;
};

// Table of whole file contents. Absent keys and several wrong shapes fall back to defaults, while
// certain wrong value types and all syntax errors in the table refuse the file as a whole.
TEST_F(FlowFileTest, LoadCases)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool loads;
        // Null in the rows that must not load; the loop moves on to the next row before it would
        // call it. An ASSERT inside one of these lambdas leaves only the lambda, so the remaining
        // rows still run.
        std::function<void(const Flow&)> check;
    };
    // Builds 150 entries whose nodeCount equals their position, 0 to 149, so the numbers that
    // survive show which end was cut. The comma goes before each entry but the first, since a
    // trailing one would be a syntax error.
    const std::string history150 = [] {
        std::string items;
        for (int i = 0; i < 150; ++i)
            items += std::string(i ? "," : "") + "{\"nodeCount\":" + std::to_string(i) + "}";
        return "{\"executionHistory\":[" + items + "]}";
    }();
    const Case cases[] = {
        {"empty object", "{}", true,
         [](const Flow& f) {
             EXPECT_EQ(f.name, "");
             EXPECT_EQ(f.version, "1.0");
             EXPECT_EQ(f.logLevel, 2);
             EXPECT_TRUE(f.nodes.empty());
             EXPECT_TRUE(f.links.empty());
             // With no metadata key at all, created is filled in. A metadata value that is present
             // but unusable leaves it empty instead, as the "tolerated shapes" row shows.
             EXPECT_FALSE(f.metadata.created.empty());
         }},
        {"array gives defaults", "[1, 2]", true,
         [](const Flow& f) {
             EXPECT_EQ(f.version, "1.0");
             EXPECT_TRUE(f.nodes.empty());
         }},
        {"byte-order mark skipped", "\xEF\xBB\xBF{\"name\":\"Bom\"}", true,
         [](const Flow& f) { EXPECT_EQ(f.name, "Bom"); }},
        {"missing keys in elements", R"({"nodes":[{}, 5, {"id": 4, "position": {"y": 2.5}}],
             "links":[{"fromPin":"exec_out_True"}], "executionHistory":[{}, "x"],
             "metadata":{"created":"yesterday"}, "viewport":{"zoom":2}})",
         true,
         [](const Flow& f) {
             // The empty object and the bare number 5 each keep a slot with default values, so
             // later elements do not move: id 4 is still found at index 2.
             ASSERT_EQ(f.nodes.size(), 3u);
             EXPECT_EQ(f.nodes[0].id, 0);
             EXPECT_EQ(f.nodes[2].id, 4);
             EXPECT_EQ(f.nodes[2].x, 0.0f);
             EXPECT_EQ(f.nodes[2].y, 2.5f);
             // One above the highest id loaded, here 4 + 1, so that a node added later cannot
             // collide with an existing one.
             EXPECT_EQ(f.nextNodeId, 5);
             ASSERT_EQ(f.links.size(), 1u);
             EXPECT_EQ(f.links[0].fromPin, "exec_out_True");
             EXPECT_EQ(f.links[0].toNode, 0);
             EXPECT_EQ(f.executionHistory.size(), 2u);
             EXPECT_EQ(f.metadata.created, "yesterday");
             EXPECT_EQ(f.metadata.modified, "");
             EXPECT_EQ(f.viewport.panX, 0.0f);
             EXPECT_EQ(f.viewport.zoom, 2.0f);
         }},
        {"old type ids renamed, whole text only",
         R"({"nodes":[{"type":"Text"},{"type":"TextToJson"},{"type":"IsTextValidJson"},{"type":"text"},{"type":"TextX"}]})",
         true,
         [](const Flow& f) {
             ASSERT_EQ(f.nodes.size(), 5u);
             EXPECT_EQ(f.nodes[0].type, "String");
             EXPECT_EQ(f.nodes[1].type, "StringToJson");
             EXPECT_EQ(f.nodes[2].type, "IsStringValidJson");
             // The comparison is case-sensitive and covers the full text, so "text" and "TextX"
             // pass through unchanged.
             EXPECT_EQ(f.nodes[3].type, "text");
             EXPECT_EQ(f.nodes[4].type, "TextX");
         }},
        {"numbers: booleans and fractions", R"({"nodes":[{"id":true},{"id":-7.9,"position":{"x":false}}],
             "links":[{"id":3e10}], "viewport":{"zoom":1e300,"panX":-1e39}})",
         true,
         [](const Flow& f) {
             EXPECT_EQ(f.nodes[0].id, 1);
             // Clamped to finite values: infinity would be saved as null and refused on the next load.
             EXPECT_EQ(f.viewport.zoom, std::numeric_limits<float>::max());
             // -1e39 lies beyond the range of float, which ends near 3.4e38, and is held at the
             // lowest finite value.
             EXPECT_EQ(f.viewport.panX, -std::numeric_limits<float>::max());
             // Truncated toward zero: -7.9 becomes -7, not -8.
             EXPECT_EQ(f.nodes[1].id, -7);
             // 3e10 exceeds 2147483647 and is clamped to it, which leaves no room for the usual
             // "highest id plus one" on the next line.
             EXPECT_EQ(f.links[0].id, INT32_MAX);
             EXPECT_EQ(f.nextLinkId, INT32_MAX); // clamped, not overflowed
         }},
        {"tolerated shapes", R"({"nodes":{"a":1},"links":"x","logLevel":"warning",
             "metadata":5,"viewport":[],"executionHistory":null})",
         true,
         [](const Flow& f) {
             EXPECT_TRUE(f.nodes.empty());
             // 2 is also what an absent logLevel gives in the first row. The "debug" row below
             // expects a different number and so shows that names are really read.
             EXPECT_EQ(f.logLevel, 2);
             EXPECT_EQ(f.metadata.created, "");
             EXPECT_EQ(f.viewport.zoom, 1.0f);
         }},
        {"log level names", R"({"logLevel":"debug"})", true, [](const Flow& f) { EXPECT_EQ(f.logLevel, 3); }},
        {"history capped at the last 100", history150, true,
         [](const Flow& f) {
             ASSERT_EQ(f.executionHistory.size(), 100u);
             // The oldest 50 of the 150 entries are dropped, which leaves nodeCount 50 to 149 in
             // their original order.
             EXPECT_EQ(f.executionHistory.front().nodeCount, 50);
             EXPECT_EQ(f.executionHistory.back().nodeCount, 149);
         }},
        {"number among properties", R"({"nodes":[{"properties":{"a":"x","b":1}}]})", false, nullptr},
        {"number for name", R"({"name":1})", false, nullptr},
        {"number as log level", R"({"logLevel":1})", false, nullptr},
        {"string as id", R"({"nodes":[{"id":"1"}]})", false, nullptr},
        {"number for success", R"({"executionHistory":[{"success":1}]})", false, nullptr},
        {"trailing comma", R"({"name":"a",})", false, nullptr},
        {"comment", "{} // note", false, nullptr},
        {"empty file", "", false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this, a message left by an earlier row could satisfy the log checks of the
        // current one.
        Logger::Instance().ClearBuffer();
        // Each row overwrites the same path. The "case" subdirectory gives flow->directory
        // something more specific to match than the root of the temporary directory.
        fs::path file = m_Dir.WriteFile("case/flow.json", c.text);
        std::unique_ptr<Flow> flow = Flow::LoadFromFile(file.string());
        if (!c.loads)
        {
            EXPECT_EQ(flow, nullptr);
            // Wrong types and broken syntax share this prefix, so callers and users see one kind
            // of failure for both.
            EXPECT_NE(LogText().find("JSON parsing error: "), std::string::npos) << LogText();
            continue;
        }
        // An ASSERT, since the lines below dereference the pointer; one row that wrongly fails to
        // load ends the whole test.
        ASSERT_NE(flow, nullptr) << LogText();
        EXPECT_NE(LogText().find("Loaded flow from " + file.string()), std::string::npos);
        EXPECT_EQ(flow->directory, (m_Dir / "case").string());
        c.check(*flow);
    }
}

TEST_F(FlowFileTest, MissingFileIsReported)
{
    std::string path = (m_Dir / "none" / "flow.json").string();
    EXPECT_EQ(Flow::LoadFromFile(path), nullptr);
    EXPECT_NE(LogText().find("Failed to open flow file: " + path), std::string::npos);

    // A directory in place of the file is refused the same way, not read as an endless file.
    fs::create_directories(m_Dir / "dir" / "flow.json");
    std::string directory = (m_Dir / "dir" / "flow.json").string();
    EXPECT_EQ(Flow::LoadFromFile(directory), nullptr);
    // Both messages are in the buffer by now. The differing path makes sure that this one belongs
    // to the directory and not to the missing file.
    EXPECT_NE(LogText().find("Failed to open flow file: " + directory), std::string::npos);
}

// Pins the file format byte for byte: four-space indentation, keys in sorted order, non-ASCII text
// left unescaped. A change to the writer that alters any of this shows up here.
TEST_F(FlowFileTest, SaveWritesTheExactDocument)
{
    Flow flow;
    flow.name = "Demo é";
    flow.logLevel = 7; // anything unnamed is written as info
    flow.metadata.created = "2024-01-02T03:04:05Z";
    // The keys are given as "b", "Z" but come out as "Z", "b", because uppercase letters sort
    // first by byte value. 0.1f is written as 0.10000000149011612, the float widened to double.
    flow.AddNode(FlowNode{2, "Text", 0.1f, 100.0f, {{"b", "two"}, {"Z", "line\n\"q\""}}});
    flow.AddNode(FlowNode{3, "Success", -2.5f, 0.0f, {}});
    flow.AddLink(FlowLink{1, 2, "exec_out_Out", 3, "exec_in_In"});
    flow.viewport = FlowViewport{10.0f, -3.25f, 1.5f};
    flow.AddHistoryEntry(ExecutionHistoryEntry{"2024-01-02T03:04:06Z", "Start", 2, true, 2, ""});

    fs::path file = m_Dir / "flows" / "demo" / "flow.json"; // directories do not exist yet
    ASSERT_TRUE(Flow::SaveToFile(&flow, file.string())) << LogText();
    EXPECT_NE(LogText().find("Saved flow to " + file.string()), std::string::npos);
    // Assembled after the save, so that metadata.modified can be taken from the flow instead of
    // being guessed. An empty properties map is expected as null, not as {}.
    const std::string expected = R"({
    "executionHistory": [
        {
            "errorMessage": "",
            "nodeCount": 2,
            "success": true,
            "timestamp": "2024-01-02T03:04:06Z",
            "triggerNodeId": 2,
            "triggerType": "Start"
        }
    ],
    "links": [
        {
            "fromNode": 2,
            "fromPin": "exec_out_Out",
            "id": 1,
            "toNode": 3,
            "toPin": "exec_in_In"
        }
    ],
    "logLevel": "info",
    "metadata": {
        "created": "2024-01-02T03:04:05Z",
        "modified": ")" + flow.metadata.modified +
                                 R"("
    },
    "name": "Demo é",
    "nodes": [
        {
            "id": 2,
            "position": {
                "x": 0.10000000149011612,
                "y": 100.0
            },
            "properties": {
                "Z": "line\n\"q\"",
                "b": "two"
            },
            "type": "Text"
        },
        {
            "id": 3,
            "position": {
                "x": -2.5,
                "y": 0.0
            },
            "properties": null,
            "type": "Success"
        }
    ],
    "version": "1.0",
    "viewport": {
        "panX": 10.0,
        "panY": -3.25,
        "zoom": 1.5
    }
})";
    EXPECT_EQ(ReadFileText(file), expected);
    // Saving also points the in-memory flow at the directory it was written to.
    EXPECT_EQ(flow.directory, file.parent_path().string());

    // Reading it back gives the same values, and saving again gives the same bytes.
    std::unique_ptr<Flow> loaded = Flow::LoadFromFile(file.string());
    ASSERT_NE(loaded, nullptr);
    // Exact comparison is fine here: the digits written for the widened double narrow back to the
    // same float.
    EXPECT_EQ(loaded->nodes[0].x, 0.1f);
    EXPECT_EQ(loaded->nodes[0].type, "String");
    EXPECT_TRUE(loaded->nodes[1].properties.empty());
    // Loading renamed the old type id "Text" to "String". It is set back so that the second save
    // can be compared with the same expected text.
    loaded->nodes[0].type = "Text";
    ASSERT_TRUE(Flow::SaveToFile(loaded.get(), file.string()));
    std::string again = ReadFileText(file);
    size_t at = again.find(loaded->metadata.modified);
    ASSERT_NE(at, std::string::npos);
    // The two saves may carry different modification times, so the second stamp is swapped for the
    // first before the bytes are compared.
    EXPECT_EQ(again.replace(at, loaded->metadata.modified.size(), flow.metadata.modified), expected);
}

TEST_F(FlowFileTest, InvalidUtf8IsReplacedInsteadOfFailingTheSave)
{
    Flow flow;
    // 0xFF cannot occur in UTF-8. The space after it matters, because a hex escape takes in every
    // hex digit that follows and would swallow the "b" of "byte".
    flow.AddNode(FlowNode{1, "Commandline", 0, 0, {{"Output", "bad \xFF byte"}}});
    fs::path file = m_Dir / "flow.json";
    ASSERT_TRUE(Flow::SaveToFile(&flow, file.string())) << LogText();
    std::unique_ptr<Flow> loaded = Flow::LoadFromFile(file.string());
    ASSERT_NE(loaded, nullptr);
    // EF BF BD is U+FFFD, the replacement character: one bad byte becomes one such character and
    // the text around it survives.
    EXPECT_EQ(loaded->nodes[0].properties["Output"], "bad \xEF\xBF\xBD byte");
}

TEST_F(FlowFileTest, FailedSaveLeavesTheOldFileUntouched)
{
    fs::path file = m_Dir.WriteFile("flow.json", "{\"name\": \"old\"}");
    Flow flow;
    // The name alone, at 4096 bytes, is four times the cap below, so the document cannot fit and
    // the write has to fail.
    flow.name = std::string(4096, 'n');
    {
        // The inner block ends the cap before the checks run, so nothing written later in the
        // process is affected by it.
        FileSizeLimit limit(1024);
        EXPECT_FALSE(Flow::SaveToFile(&flow, file.string()));
    }
    EXPECT_EQ(ReadFileText(file), "{\"name\": \"old\"}");
    EXPECT_NE(LogText().find("Failed to create flow file: " + file.string()), std::string::npos);
    // Exactly one entry may remain, the old file; a partly written helper file left beside it
    // would make this 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Dir.Path()), fs::directory_iterator()), 1);

    EXPECT_FALSE(Flow::SaveToFile(nullptr, file.string()));
}

TEST_F(FlowFileTest, SavedTextIsTheJsonLibrarysOwnFormForAnyText)
{
    // Well-formed UTF-8 passes through; everything else must come out as the library writes it.
    const std::string texts[] = {"plain",    "tab\there",        "\x01\x1f\x7f", "quote\" back\\slash",
                                 "é ü 中 😀", "\xC0\x80",         "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                 "\xE2\x82", "cut \xF0\x9F\x98", "\x80 lone",    "\xFF\xFE mixed é"};
    Flow flow;
    int id = 1;
    // Each text serves as node type, property key and property value at once, so keys are covered
    // as well as values.
    for (const std::string& text : texts)
        flow.AddNode(FlowNode{id++, text, 0, 0, {{text, text}}});
    flow.name = "\xC3";
    fs::path file = m_Dir / "flow.json";
    ASSERT_TRUE(Flow::SaveToFile(&flow, file.string()));
    std::string saved = ReadFileText(file);
    nlohmann::json reparsed;
    ASSERT_NO_THROW(reparsed = nlohmann::json::parse(saved));
    // Parsing and dumping again must reproduce the file, so escapes, number format and indentation
    // all have to agree with the library's.
    EXPECT_EQ(saved, reparsed.dump(4));
    EXPECT_EQ(reparsed["nodes"][4]["type"], "é ü 中 😀");
}

TEST_F(FlowFileTest, OnlyARegularFileIsReadAsAFlow)
{
    // Opening a fifo for reading normally blocks until a writer appears, and /dev/zero never ends.
    // If the loader tried to read either, this test would hang instead of failing.
    ASSERT_EQ(::mkfifo((m_Dir / "fifo.json").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", m_Dir / "zero.json");
    for (const char* name : {"fifo.json", "zero.json"})
    {
        SCOPED_TRACE(name);
        const std::string path = (m_Dir / name).string();
        EXPECT_EQ(Flow::LoadFromFile(path), nullptr);
        EXPECT_NE(LogText().find("Failed to open flow file: " + path + " (not a regular file)"), std::string::npos)
            << LogText();
    }
}

TEST_F(FlowFileTest, ANestingTooDeepFailsTheLoadLikeAnyParseError)
{
    // 100000 levels could exhaust the stack of a parser that recurses per level; the load has to
    // stop at its own limit and report it like other errors.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    fs::path file = m_Dir.WriteFile("flow.json", "{\"name\": \"deep\", \"nodes\": " + deep + "}");
    EXPECT_EQ(Flow::LoadFromFile(file.string()), nullptr);
    EXPECT_NE(LogText().find("JSON parsing error: JSON nested deeper than 512 levels"), std::string::npos) << LogText();
}

TEST_F(FlowFileTest, ALinkedFlowFileIsSavedIntoItsTarget)
{
    fs::path target = m_Dir.WriteFile("shared/flow.json", "{\"name\": \"shared\"}");
    fs::create_directories(m_Dir / "flows" / "linked");
    fs::path link = m_Dir / "flows" / "linked" / "flow.json";
    // A relative target is resolved from the directory that holds the link, so two steps up from
    // flows/linked lead to the root of m_Dir.
    fs::create_symlink("../../shared/flow.json", link);

    std::unique_ptr<Flow> flow = Flow::LoadFromFile(link.string());
    ASSERT_NE(flow, nullptr);
    // The flow remembers the path it was opened by, not the resolved one, so the save below goes
    // through the link again.
    EXPECT_EQ(flow->file, link.string());
    flow->AddHistoryEntry(ExecutionHistoryEntry{"2026-01-01T00:00:00Z", "ButtonEvent", 1, true, 1, ""});
    ASSERT_TRUE(Flow::SaveToFile(flow.get(), flow->file)) << LogText();
    // Replacing the path with a new file would have turned the link into a regular file and left
    // the shared copy outdated. Reloading through the target shows where the data went.
    EXPECT_TRUE(fs::is_symlink(link));
    std::unique_ptr<Flow> reloaded = Flow::LoadFromFile(target.string());
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->executionHistory.size(), 1u);
}
} // namespace
