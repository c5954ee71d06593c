/*
 * Checks how a run is recorded: its id, its directory, its log entries and the state.json written
 * from them. Begin makes the directory and starts a log, AddLogEntry and SnapshotState fill the
 * record, and WriteStateFile writes it out; StartStateFile and FinishStateFile do the writing in
 * two steps. Secrets are masked only on the way into the file, and the snapshot in memory keeps
 * them. The tests read the file back, as parsed JSON where the content matters and as raw text
 * where the exact bytes do.
 */
#include "engine/ExecutionRecord.h"

#include "core/Logger.h"
#include "engine/SecretMask.h"
#include "engine/SessionState.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace
{
// Pattern letters: 'D' a digit, 'B' a base-36 character (0-9, a-z); anything else matches itself.
bool MatchesShape(const std::string& text, const std::string& shape)
{
    // Equal length is checked first because the loop indexes both strings with the same i.
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        bool digit = c >= '0' && c <= '9';
        bool ok = shape[i] == 'D' ? digit : shape[i] == 'B' ? (digit || (c >= 'a' && c <= 'z')) : c == shape[i];
        if (!ok)
            return false;
    }
    return true;
}

// Parses the file of the run begun last, since Begin moves the record to a new directory.
// Malformed text throws from json::parse and so fails the test.
json ReadStateFile(const ExecutionRecord& record)
{
    return json::parse(ReadFileText(fs::path(record.GetRecordDirectory()) / "state.json"));
}
} // namespace

TEST(ExecutionRecord, RecordIdIsTimeUnderscoreAndFiveBase36Characters)
{
    std::string first = ExecutionRecord::NewRecordId();
    // Fourteen digits, the underscore and five characters make 20, so the suffix compared below
    // starts at index 15.
    EXPECT_TRUE(MatchesShape(first, "DDDDDDDDDDDDDD_BBBBB")) << first;
    EXPECT_EQ(first.size(), 20u);
    // The suffix keeps runs that begin in the same second apart.
    EXPECT_NE(first.substr(15), ExecutionRecord::NewRecordId().substr(15));
}

// Two runs that draw the same id never share a directory: the second draws again.
TEST(ExecutionRecord, ARecordDirectoryIsCreatedExclusively)
{
    TempDir dir;
    const std::filesystem::path records = dir.Path() / "records";
    std::filesystem::create_directories(records / "taken");
    std::vector<std::string> drawn;
    // The list is the lambda's own copy, while drawn is shared with the test. The number of ids
    // drawn so far picks the next one: "taken", "taken", then "free". A fourth call would read
    // past the end of the list.
    auto draw = [&, ids = std::vector<std::string>{"taken", "taken", "free"}]() mutable {
        drawn.push_back(ids[drawn.size()]);
        return drawn.back();
    };
    EXPECT_EQ(ExecutionRecord::CreateRecordDirectory(records.string(), draw), (records / "free").string());
    // Two collisions and one success; no further id is drawn once a directory has been made.
    EXPECT_EQ(drawn.size(), 3u);
    EXPECT_TRUE(std::filesystem::is_directory(records / "free"));

    // The records directory itself is made when missing; an id that is always taken fails.
    const std::filesystem::path fresh = dir.Path() / "fresh" / "records";
    // This call leaves "one" behind, so every draw of the next call collides. That call can only
    // return because the number of attempts is limited.
    EXPECT_EQ(ExecutionRecord::CreateRecordDirectory(fresh.string(), [] { return std::string("one"); }),
              (fresh / "one").string());
    EXPECT_THROW(ExecutionRecord::CreateRecordDirectory(fresh.string(), [] { return std::string("one"); }),
                 std::filesystem::filesystem_error);
}

TEST(ExecutionRecord, WritesStateFileUnderRecordsDirectory)
{
    TempDir dir;
    ExecutionRecord record;
    ASSERT_TRUE(record.WriteStateFile()); // nothing begun: nothing written
    EXPECT_TRUE(fs::is_empty(dir.Path()));

    // The flow's directory does not exist yet; Begin makes it along with records and the run's own
    // directory.
    record.Begin("My Flow", (dir / "myflow").string());
    fs::path recordDir(record.GetRecordDirectory());
    EXPECT_EQ(recordDir.parent_path(), dir / "myflow" / "records");
    EXPECT_TRUE(fs::is_directory(recordDir));

    // An empty message means there was none, and the key is then left out of the file rather than
    // written as "".
    record.AddLogEntry(1, true, 2.5e-7, "");
    // The byte \xFF is never valid UTF-8. It is expected back as \xEF\xBF\xBD, the encoding of the
    // replacement character U+FFFD.
    record.AddLogEntry(2, false, 0.25, "Branch: bad input \xFF");
    SessionState state;
    state.SetNumber("_flow_status_code", 500);
    state.SetString("greeting", "hello");
    record.SnapshotState(state);
    ASSERT_TRUE(record.WriteStateFile());

    std::string text = ReadFileText(recordDir / "state.json");
    // rfind with position 0 can match only at the start, so this tests a prefix. It fixes the
    // four-space indent, the sorted keys that put executionLog and duration first, and the form
    // 2.5e-07.
    EXPECT_EQ(text.rfind("{\n    \"executionLog\": [\n        {\n            \"duration\": 2.5e-07,", 0), 0u) << text;
    json document = json::parse(text);
    EXPECT_EQ(document["flowName"], "My Flow");
    EXPECT_EQ(document["timestamp"], record.GetTimestamp());
    ASSERT_EQ(document["executionLog"].size(), 2u);
    EXPECT_FALSE(document["executionLog"][0].contains("errorMessage"));
    EXPECT_EQ(document["executionLog"][0]["nodeId"], 1);
    EXPECT_EQ(document["executionLog"][1]["success"], false);
    EXPECT_EQ(document["executionLog"][1]["errorMessage"], "Branch: bad input \xEF\xBF\xBD");
    EXPECT_EQ(document["state"]["greeting"], "hello");
    EXPECT_EQ(document["state"]["_flow_status_code"], 500.0);

    // A second run gets its own directory and only its own log entries.
    record.Begin("My Flow", (dir / "myflow").string());
    EXPECT_NE(record.GetRecordDirectory(), recordDir.string());
    record.AddLogEntry(3, true, 1.0, "");
    ASSERT_TRUE(record.WriteStateFile());
    json second = ReadStateFile(record);
    ASSERT_EQ(second["executionLog"].size(), 1u);
    // Begin clears the log but not the snapshot: this run took none, and the earlier state is
    // written again.
    EXPECT_EQ(second["state"]["greeting"], "hello");
    EXPECT_TRUE(fs::exists(recordDir / "state.json"));
}

TEST(ExecutionRecord, SecretsAreRedactedInStateFile)
{
    TempDir dir;
    ExecutionRecord record;
    record.Begin("flow", dir.Path().string());
    SessionState state;
    // The keys vary in case and in where the telling word stands, and each must be recognised by
    // its name alone.
    state.SetString("openai_api_key", "sk-live-123");
    state.SetString("MY_API_KEY", "k1");
    state.SetString("github_token", "t1");
    state.SetString("client_secret", "s1");
    state.SetString("db_password", "p1");
    // Puts secrets inside an object, and inside an object within an array, so redaction has to
    // walk the whole value. The key proxyPassword also shows that the word is found in the middle
    // of a mixed-case name.
    state.SetJson("openai_proxy_config",
                  json{{"host", "proxy"}, {"proxyPassword", "p2"}, {"list", json::array({json{{"token", "t2"}}})}});
    state.SetString("user_name", "ann");
    record.SnapshotState(state);
    ASSERT_TRUE(record.WriteStateFile());

    std::string text = ReadFileText(fs::path(record.GetRecordDirectory()) / "state.json");
    // The search includes the quotes because values as short as "k1" could turn up by chance in
    // the record id or in other text.
    for (const char* secret : {"sk-live-123", "k1", "t1", "s1", "p1", "p2", "t2"})
        EXPECT_EQ(text.find(std::string("\"") + secret + "\""), std::string::npos) << secret;
    json stored = json::parse(text)["state"];
    EXPECT_EQ(stored["openai_api_key"], "[REDACTED]");
    EXPECT_EQ(stored["openai_proxy_config"]["host"], "proxy");
    EXPECT_EQ(stored["openai_proxy_config"]["proxyPassword"], "[REDACTED]");
    EXPECT_EQ(stored["user_name"], "ann");
    // The snapshot itself keeps the values; only the file is redacted.
    EXPECT_EQ(record.GetSnapshot().GetString("openai_api_key"), "sk-live-123");
}

TEST(ExecutionRecord, FailuresAreReported)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    TempDir dir;
    // A plain file occupies the name records, so the directory cannot be created and Begin has to
    // throw.
    dir.WriteFile("blocked/records", "a file where the records directory should be");
    ExecutionRecord record;
    EXPECT_THROW(record.Begin("flow", (dir / "blocked").string()), fs::filesystem_error);

    // The same object is used again, so a failed Begin must not leave the record unusable.
    record.Begin("flow", (dir / "ok").string());
    fs::create_directories(fs::path(record.GetRecordDirectory()) / "state.json"); // cannot be replaced
    // Failing to write is reported by the return value, whereas failing to begin throws.
    EXPECT_FALSE(record.WriteStateFile());
}

// Written in two steps, state.json is in place only once finished; a record directory gone by then
// fails the finish, and asking again gives the same answer.
TEST(ExecutionRecord, TheStateFileIsInPlaceOnlyOnceFinished)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    TempDir dir;
    // Runs the same steps with and without the directory, so the two outcomes differ only by its
    // removal.
    for (const bool directoryRemoved : {false, true})
    {
        SCOPED_TRACE(directoryRemoved ? "directory removed" : "directory kept");
        ExecutionRecord record;
        record.Begin("flow", dir.Path().string());
        const fs::path state = fs::path(record.GetRecordDirectory()) / "state.json";
        ASSERT_TRUE(record.StartStateFile(SecretMask()));
        // Starting must not put anything under the final name, or a reader could find a
        // half-written file there.
        EXPECT_FALSE(fs::exists(state));
        if (directoryRemoved)
            fs::remove_all(record.GetRecordDirectory());
        EXPECT_EQ(record.FinishStateFile(), !directoryRemoved);
        EXPECT_EQ(record.FinishStateFile(), !directoryRemoved);
        // With the directory removed, finishing must not make it again just to place the file.
        EXPECT_EQ(fs::exists(state), !directoryRemoved);
        if (!directoryRemoved)
        {
            EXPECT_EQ(json::parse(ReadFileText(state))["flowName"], "flow");
        }
    }
}

// state.json is written as text; it must stay byte for byte what nlohmann's dump(4) of the same
// document gives, including escapes, invalid UTF-8, unusual numbers and empty members.
TEST(ExecutionRecord, StateFileBytesMatchJsonDump)
{
    // Each entry holds node id, success, duration in seconds and error message, in the order
    // AddLogEntry takes them.
    struct Case
    {
        const char* name;
        std::vector<std::tuple<int, bool, double, std::string>> entries;
        bool withState;
    };
    // The durations cover zero, negative zero, exponents of both signs and a value with many
    // digits; NaN and infinity have no JSON form, and dump writes them as null. The messages hold
    // characters that need escaping, the control byte \x01, a DEL that stays as it is, and a \xC3
    // whose second byte is missing.
    const std::vector<Case> cases = {
        {"empty log and state", {}, false},
        {"plain",
         {{1, true, 0.0, ""}, {-7, true, 1e21, ""}, {2147483647, true, 123456789.125, ""}, {3, false, -0.0, "x"}},
         true},
        {"escapes and bytes",
         {{1, false, 1e-300, "quote \" backslash \\ tab \t nl \n ctrl \x01 del \x7F"},
          {2, false, 0.1, "utf8 \xC3\xA9 \xE2\x82\xAC bad \xFF\xC3 end"},
          {3, true, std::numeric_limits<double>::quiet_NaN(), ""},
          {4, false, std::numeric_limits<double>::infinity(), "\xF0\x9F\x98\x80"}},
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ExecutionRecord record;
        // The flow name carries quotes and a bad byte as well, so it has to go through the same
        // escaping as the messages.
        record.Begin(std::string("flow \"") + c.name + "\" \xFE", dir.Path().string());
        for (const auto& [id, success, duration, error] : c.entries)
            record.AddLogEntry(id, success, duration, error);
        SessionState state;
        if (c.withState)
        {
            state.SetString("text", "line\nbreak \xFF");
            state.SetNumber("n", 0.5);
            state.SetBool("b", true);
            // Empty objects and arrays are included because dump writes them as {} and [] on one
            // line, without the usual line break and indent.
            state.SetJson("nested", json{{"list", json::array({1, "two", json::object(), json::array()})},
                                         {"auth_token", "hidden"}});
        }
        record.SnapshotState(state);
        ASSERT_TRUE(record.WriteStateFile());

        json log = json::array();
        // The expected log is built from the record rather than from the case, since only the
        // record knows the time each entry was given.
        for (const ExecutionLogEntry& entry : record.GetLog())
        {
            json item{{"nodeId", entry.nodeId},
                      {"timestamp", ExecutionRecord::FormatTimestamp(entry.time)},
                      {"success", entry.success},
                      {"duration", entry.durationSeconds}};
            if (!entry.errorMessage.empty())
                item["errorMessage"] = entry.errorMessage;
            log.push_back(std::move(item));
        }
        // ToJson returns the real values, so the one secret is replaced by hand to match what the
        // writer does.
        json stored = state.ToJson();
        if (c.withState)
            stored["nested"]["auth_token"] = "[REDACTED]";
        json document{{"timestamp", record.GetTimestamp()},
                      {"flowName", record.GetFlowName()},
                      {"state", stored},
                      {"executionLog", log}};
        // The replace handler turns invalid bytes into U+FFFD; with nlohmann's default strict
        // handler, dump would throw on them.
        EXPECT_EQ(ReadFileText(fs::path(record.GetRecordDirectory()) / "state.json"),
                  document.dump(4, ' ', false, json::error_handler_t::replace));
    }
}

TEST(ExecutionRecord, ASecretCopiedUnderAnotherKeyIsRedactedThereToo)
{
    TempDir dir;
    ExecutionRecord record;
    record.Begin("flow", dir.Path().string());
    SessionState state;
    // The first four values are secret because of their keys. The node entries that follow have
    // harmless keys and are redacted only if they contain one of those values.
    state.SetString("openai_api_key", "sk-live-0123456789");
    // A number can be a secret too. It has to be matched by its plain text, 31415926, to be found
    // in the string of node 5.
    state.SetNumber("db_password", 31415926.0);
    // The token lies two levels down, so values have to be gathered from nested objects as well.
    state.SetJson("service", json{{"auth", {{"token", "tok-abcdefgh"}}}, {"host", "example.org"}});
    state.SetString("github_token", "abc"); // too short to be told from ordinary text
    state.SetString("node_3_Value", "sk-live-0123456789");
    state.SetString("node_4_Value", "Bearer sk-live-0123456789");
    state.SetString("node_5_Value", "31415926");
    state.SetJson("node_6_list", json::array({"tok-abcdefgh", "kept"}));
    state.SetString("node_7_Value", "abc");
    // Only the beginning of the key. A part of a secret is not a match, so this text has to
    // survive.
    state.SetString("node_8_Value", "sk-live");
    record.SnapshotState(state);
    // Error messages are masked as well, though they are in the log and not in the state.
    record.AddLogEntry(4, false, 0.5, "request with sk-live-0123456789 refused");
    ASSERT_TRUE(record.WriteStateFile());

    const std::string text = ReadFileText(fs::path(record.GetRecordDirectory()) / "state.json");
    for (const char* secret : {"sk-live-0123456789", "31415926", "tok-abcdefgh"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    json stored = json::parse(text);
    EXPECT_EQ(stored["state"]["node_3_Value"], "[REDACTED]");
    // Only the secret part is replaced, so the text around it stays readable.
    EXPECT_EQ(stored["state"]["node_4_Value"], "Bearer [REDACTED]");
    EXPECT_EQ(stored["state"]["node_5_Value"], "[REDACTED]");
    EXPECT_EQ(stored["state"]["node_6_list"], json::array({"[REDACTED]", "kept"}));
    // Equal to the value of github_token, but at three characters masking every occurrence would
    // damage ordinary text.
    EXPECT_EQ(stored["state"]["node_7_Value"], "abc");
    EXPECT_EQ(stored["state"]["node_8_Value"], "sk-live");
    EXPECT_EQ(stored["state"]["service"]["host"], "example.org");
    EXPECT_EQ(stored["executionLog"][0]["errorMessage"], "request with [REDACTED] refused");
}
