// The exact bytes of the JSON texts the program writes: flow.json, state.json and compact texts.
// Users' tools and version control compare these files, so no change of writer may move a byte.
#include "core/JsonCompact.h"
#include "core/Logger.h"
#include "engine/ExecutionRecord.h"
#include "engine/Flow.h"
#include "engine/SessionState.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace
{
// Log entries are stamped with the time they are added, so the expected text cannot hold a fixed
// value. This formats the time kept in the record, and at() throws if the entry is missing rather
// than reading past the end.
std::string Stamp(const ExecutionRecord& record, size_t entry)
{
    return ExecutionRecord::FormatTimestamp(record.GetLog().at(entry).time);
}
} // namespace

// Escapes, bytes that are not UTF-8, extreme and non-finite numbers, empty and absent members.
TEST(JsonTextBytes, SavedFlowIsPinned)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    Flow flow;
    flow.name = "Q\"B\\ \x01\x1f\x7f tab\t é \xFF end";
    flow.logLevel = LogLevelDebug;
    flow.metadata.created = "2024-01-02T03:04:05Z";
    // The coordinates are floats widened to double before printing, so 1e-7f appears as
    // 1.0000000116860974e-07, and negative zero keeps its sign. In "bad", C3 announces a second
    // byte that 28 cannot be. C3 is replaced and 28 survives as "(", so the faulty lead byte does
    // not swallow the character after it. The empty key is kept and sorts first.
    flow.AddNode(FlowNode{std::numeric_limits<int32_t>::min(),
                          "Text",
                          1e-7f,
                          -0.0f,
                          {{"k\"ey", "v\nal"}, {"bad", "\xC3\x28"}, {"emoji", "😀"}, {"", ""}}});
    // JSON has no NaN, so y is written as null. A node without properties gets null as well, not
    // an empty object, and readers of flow.json have to accept that.
    flow.AddNode(FlowNode{2147483647, "Commandline", 3.4e38f, std::numeric_limits<float>::quiet_NaN(), {}});
    // The target -1 matches no node in this flow, yet the link is written as it stands: saving
    // does not drop a dangling link.
    flow.AddLink(FlowLink{7, 2147483647, "exec_out_\"Out\"", -1, "exec_in_\\In"});
    // Infinity becomes null just as NaN does. Floats near 123456 lie 0.0078125 apart, so
    // 123456.789f is really 123456.7890625, and that exact value is printed.
    flow.viewport = FlowViewport{0.0f, 123456.789f, std::numeric_limits<float>::infinity()};
    // E2 82 is the start of a three-byte character cut short. The two bytes together yield a
    // single U+FFFD, not one each.
    flow.AddHistoryEntry(ExecutionHistoryEntry{"2024-01-02T03:04:06Z", "Cron", 0, false, 12, "fail: \xE2\x82"});
    flow.AddHistoryEntry(ExecutionHistoryEntry{"t", "Button", -3, true, 0, ""});

    TempDir dir;
    const fs::path file = dir / "flow.json";
    ASSERT_TRUE(Flow::SaveToFile(&flow, file.string()));
    // Members come out in byte order of their names at each level, indented by four spaces, while
    // arrays keep the order of insertion. The modified stamp is read from the flow after the save,
    // because it comes from the clock and cannot be written here as a constant. The text ends at
    // the closing brace, so a newline added at the end of the file would fail the comparison.
    const std::string expected = "{\n"
                                 "    \"executionHistory\": [\n"
                                 "        {\n"
                                 "            \"errorMessage\": \"fail: \uFFFD\",\n"
                                 "            \"nodeCount\": 12,\n"
                                 "            \"success\": false,\n"
                                 "            \"timestamp\": \"2024-01-02T03:04:06Z\",\n"
                                 "            \"triggerNodeId\": 0,\n"
                                 "            \"triggerType\": \"Cron\"\n"
                                 "        },\n"
                                 "        {\n"
                                 "            \"errorMessage\": \"\",\n"
                                 "            \"nodeCount\": 0,\n"
                                 "            \"success\": true,\n"
                                 "            \"timestamp\": \"t\",\n"
                                 "            \"triggerNodeId\": -3,\n"
                                 "            \"triggerType\": \"Button\"\n"
                                 "        }\n"
                                 "    ],\n"
                                 "    \"links\": [\n"
                                 "        {\n"
                                 "            \"fromNode\": 2147483647,\n"
                                 "            \"fromPin\": \"exec_out_\\\"Out\\\"\",\n"
                                 "            \"id\": 7,\n"
                                 "            \"toNode\": -1,\n"
                                 "            \"toPin\": \"exec_in_\\\\In\"\n"
                                 "        }\n"
                                 "    ],\n"
                                 "    \"logLevel\": \"debug\",\n"
                                 "    \"metadata\": {\n"
                                 "        \"created\": \"2024-01-02T03:04:05Z\",\n"
                                 "        \"modified\": \"" +
                                 flow.metadata.modified +
                                 "\"\n"
                                 "    },\n"
                                 "    \"name\": \"Q\\\"B\\\\ \\u0001\\u001f\x7F"
                                 " tab\\t é \uFFFD end\",\n"
                                 "    \"nodes\": [\n"
                                 "        {\n"
                                 "            \"id\": -2147483648,\n"
                                 "            \"position\": {\n"
                                 "                \"x\": 1.0000000116860974e-07,\n"
                                 "                \"y\": -0.0\n"
                                 "            },\n"
                                 "            \"properties\": {\n"
                                 "                \"\": \"\",\n"
                                 "                \"bad\": \"\uFFFD(\",\n"
                                 "                \"emoji\": \"😀\",\n"
                                 "                \"k\\\"ey\": \"v\\nal\"\n"
                                 "            },\n"
                                 "            \"type\": \"Text\"\n"
                                 "        },\n"
                                 "        {\n"
                                 "            \"id\": 2147483647,\n"
                                 "            \"position\": {\n"
                                 "                \"x\": 3.3999999521443642e+38,\n"
                                 "                \"y\": null\n"
                                 "            },\n"
                                 "            \"properties\": null,\n"
                                 "            \"type\": \"Commandline\"\n"
                                 "        }\n"
                                 "    ],\n"
                                 "    \"version\": \"1.0\",\n"
                                 "    \"viewport\": {\n"
                                 "        \"panX\": 0.0,\n"
                                 "        \"panY\": 123456.7890625,\n"
                                 "        \"zoom\": null\n"
                                 "    }\n"
                                 "}";
    EXPECT_EQ(ReadFileText(file), expected);
}

TEST(JsonTextBytes, StateFileIsPinned)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    TempDir dir;
    ExecutionRecord record;
    record.Begin("flow \"x\" \xFE", dir.Path().string());
    // An entry without error text gets no errorMessage member at all. This differs from the
    // history in flow.json, where an empty message is written as "".
    record.AddLogEntry(1, true, 0.0, "");
    // The duration tests the sign of zero, which must survive as -0.0. The message mixes
    // characters that need escapes with 7f and é, which stay raw, and FF, which is replaced.
    record.AddLogEntry(2, false, -0.0, "quote \" \\ \t \n \x01 \x7f é \xFF");
    record.AddLogEntry(3, true, 1e21, "");
    // The key-like word inside the message is replaced by [REDACTED], and the text on both sides
    // of it stays.
    record.AddLogEntry(-4, false, 0.1, "x sk-abcdef123456 y");
    // A duration that is not a number still leaves its entry in the log, with null in place of the
    // value.
    record.AddLogEntry(5, true, std::numeric_limits<double>::quiet_NaN(), "");
    // The fraction .125 is a power of two, so this double is exact and prints with the same
    // digits.
    record.AddLogEntry(2147483647, true, 123456789.125, "");
    SessionState state;
    state.SetString("text", "a\nb \xFF");
    state.SetNumber("n", 0.5);
    state.SetNumber("big", 1e300);
    // Session numbers are written as floating point, so the whole number 42 appears as 42.0.
    // Integers inside a JSON value, such as the -3 below, keep their integer form.
    state.SetNumber("whole", 42);
    state.SetBool("b", true);
    state.SetString("api_key", "sk-abcdef123456");
    // Redaction reaches into nested objects and goes by the member name: "hidden" does not look
    // like a key, but auth_token hides it. The value of u is the largest unsigned 64-bit integer
    // and must not pass through a double, which would round it. Empty containers inside the list
    // stay on one line as {} and []. C3 at the end of the string has no second byte and is
    // replaced.
    state.SetJson("nested", json{{"list", json::array({1, "two", json::object(), json::array()})},
                                 {"auth_token", "hidden"},
                                 {"f", 2.5},
                                 {"u", 18446744073709551615u},
                                 {"i", -3},
                                 {"esc\"", "\x01\xC3"}});
    // An empty object in the session is written as {}, not as null.
    state.SetJson("empty", json::object());
    // The snapshot has to come before the write, since it is what brings the session values into
    // the record that the file is made from.
    record.SnapshotState(state);
    ASSERT_TRUE(record.WriteStateFile());
    // The six entry stamps and the stamp of the whole record are spliced in from the record
    // itself, so the rest can be compared byte for byte. Log entries stay in the order they were
    // added, node 2147483647 last, while the state members are sorted by name and not by the order
    // of the Set calls.
    const std::string expected = "{\n"
                                 "    \"executionLog\": [\n"
                                 "        {\n"
                                 "            \"duration\": 0.0,\n"
                                 "            \"nodeId\": 1,\n"
                                 "            \"success\": true,\n"
                                 "            \"timestamp\": \"" +
                                 Stamp(record, 0) +
                                 "\"\n"
                                 "        },\n"
                                 "        {\n"
                                 "            \"duration\": -0.0,\n"
                                 "            \"errorMessage\": \"quote \\\" \\\\ \\t \\n \\u0001 \x7F"
                                 " é \uFFFD\",\n"
                                 "            \"nodeId\": 2,\n"
                                 "            \"success\": false,\n"
                                 "            \"timestamp\": \"" +
                                 Stamp(record, 1) +
                                 "\"\n"
                                 "        },\n"
                                 "        {\n"
                                 "            \"duration\": 1e+21,\n"
                                 "            \"nodeId\": 3,\n"
                                 "            \"success\": true,\n"
                                 "            \"timestamp\": \"" +
                                 Stamp(record, 2) +
                                 "\"\n"
                                 "        },\n"
                                 "        {\n"
                                 "            \"duration\": 0.1,\n"
                                 "            \"errorMessage\": \"x [REDACTED] y\",\n"
                                 "            \"nodeId\": -4,\n"
                                 "            \"success\": false,\n"
                                 "            \"timestamp\": \"" +
                                 Stamp(record, 3) +
                                 "\"\n"
                                 "        },\n"
                                 "        {\n"
                                 "            \"duration\": null,\n"
                                 "            \"nodeId\": 5,\n"
                                 "            \"success\": true,\n"
                                 "            \"timestamp\": \"" +
                                 Stamp(record, 4) +
                                 "\"\n"
                                 "        },\n"
                                 "        {\n"
                                 "            \"duration\": 123456789.125,\n"
                                 "            \"nodeId\": 2147483647,\n"
                                 "            \"success\": true,\n"
                                 "            \"timestamp\": \"" +
                                 Stamp(record, 5) +
                                 "\"\n"
                                 "        }\n"
                                 "    ],\n"
                                 "    \"flowName\": \"flow \\\"x\\\" \uFFFD\",\n"
                                 "    \"state\": {\n"
                                 "        \"api_key\": \"[REDACTED]\",\n"
                                 "        \"b\": true,\n"
                                 "        \"big\": 1e+300,\n"
                                 "        \"empty\": {},\n"
                                 "        \"n\": 0.5,\n"
                                 "        \"nested\": {\n"
                                 "            \"auth_token\": \"[REDACTED]\",\n"
                                 "            \"esc\\\"\": \"\\u0001\uFFFD\",\n"
                                 "            \"f\": 2.5,\n"
                                 "            \"i\": -3,\n"
                                 "            \"list\": [\n"
                                 "                1,\n"
                                 "                \"two\",\n"
                                 "                {},\n"
                                 "                []\n"
                                 "            ],\n"
                                 "            \"u\": 18446744073709551615\n"
                                 "        },\n"
                                 "        \"text\": \"a\\nb \uFFFD\",\n"
                                 "        \"whole\": 42.0\n"
                                 "    },\n"
                                 "    \"timestamp\": \"" +
                                 record.GetTimestamp() +
                                 "\"\n"
                                 "}";
    // The file is looked up in the directory the record reports, not directly in the one handed to
    // Begin.
    EXPECT_EQ(ReadFileText(fs::path(record.GetRecordDirectory()) / "state.json"), expected);
}

TEST(JsonTextBytes, CompactTextsArePinned)
{
    // Both tables below share this type. For documents, compact is the complete rewritten text;
    // for strings, it is what the output buffer holds after one append.
    struct Case
    {
        std::string text;
        std::string compact;
    };
    // Numbers are parsed and printed anew, so 1.50 becomes 1.5 and 1E2 becomes 100.0. The 20-digit
    // integer fits in 64 unsigned bits and stays exact, while the one with 24 digits falls back to
    // a double and is rounded. The integer -0 loses its sign, but -0.0 keeps it. In the second
    // text, escapes that are not required are decoded: \/ turns into a plain slash and the
    // surrogate pair into one emoji. In the third, "a" occurs twice and the later value wins, and
    // the members are sorted.
    const Case documents[] = {
        {"{\"b\":1,\"a\":[1.50,-0.0,1E2,1e-7,0.1,12345678901234567890,123456789012345678901234,"
         "-9223372036854775808,-0]}",
         "{\"a\":[1.5,-0.0,100.0,1e-07,0.1,12345678901234567890,1.2345678901234569e+23,-9223372036854775808,0],\"b\":"
         "1}"},
        {"[\"\\u0000\\u001f\\\"\\\\\\/\\b\\f\\n\\r\\t\\u007f\\u00e9\\ud83d\\ude00\"]",
         "[\"\\u0000\\u001f\\\"\\\\/\\b\\f\\n\\r\\t\x7F"
         "é😀\"]"},
        {" {\"z\" : {\"y\":true,\"x\":null}, \"a\":[ ], \"a\" : {\"k\":\"é\"}, \"\":{}}\n",
         "{\"\":{},\"a\":{\"k\":\"é\"},\"z\":{\"x\":null,\"y\":true}}"},
    };
    for (const Case& c : documents)
    {
        // The cases share the same assertions, so the trace is what tells which input failed.
        SCOPED_TRACE(c.text);
        std::string compact;
        std::string error;
        ASSERT_TRUE(CompactJsonText(c.text, compact, error)) << error;
        EXPECT_EQ(compact, c.compact);
    }

    // The number of replacement characters depends on how far a broken sequence was well formed.
    // C0 and AF can neither start a character nor stand alone, so each gets its own. ED A0 80
    // would encode a surrogate, which is already wrong at its second byte, and gives three. F0 9F
    // 98 is a correct beginning that merely stops early and gives one.
    const Case strings[] = {
        {"caf\xE9", "[\"caf\uFFFD\""},
        {"a\xC0\xAFz\xED\xA0\x80", "[\"a\uFFFD\uFFFDz\uFFFD\uFFFD\uFFFD\""},
        {"\xF0\x9F\x98", "[\"\uFFFD\""},
        {"tab\t\x01\"\\\x7F/", "[\"tab\\t\\u0001\\\"\\\\\x7F"
                               "/\""},
    };
    for (const Case& c : strings)
    {
        SCOPED_TRACE(c.text);
        // The buffer starts with a bracket to show that the function appends: earlier content must
        // stay, and no closing bracket is added.
        std::string out = "[";
        AppendJsonString(out, c.text);
        EXPECT_EQ(out, c.compact);
    }
}
