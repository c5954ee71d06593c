#include "engine/ExecutionRecord.h"

#include "core/Logger.h"
#include "engine/SessionState.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


namespace fs = std::filesystem;
using json = nlohmann::json;

namespace
{
// Pattern letters: 'D' a digit, 'B' a base-36 character (0-9, a-z); anything else matches itself.
bool MatchesShape(const std::string& text, const std::string& shape)
{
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

json ReadStateFile(const ExecutionRecord& record)
{
    return json::parse(ReadFileText(fs::path(record.GetRecordDirectory()) / "state.json"));
}
} // namespace

TEST(ExecutionRecord, RecordIdIsTimeUnderscoreAndFiveBase36Characters)
{
    std::string first = ExecutionRecord::NewRecordId();
    EXPECT_TRUE(MatchesShape(first, "DDDDDDDDDDDDDD_BBBBB")) << first;
    EXPECT_EQ(first.size(), 20u);
    // The suffix keeps runs that begin in the same second apart.
    EXPECT_NE(first.substr(15), ExecutionRecord::NewRecordId().substr(15));
}

TEST(ExecutionRecord, WritesStateFileUnderRecordsDirectory)
{
    TempDir dir;
    ExecutionRecord record;
    ASSERT_TRUE(record.WriteStateFile()); // nothing begun: nothing written
    EXPECT_TRUE(fs::is_empty(dir.Path()));

    record.Begin("My Flow", (dir / "myflow").string());
    fs::path recordDir(record.GetRecordDirectory());
    EXPECT_EQ(recordDir.parent_path(), dir / "myflow" / "records");
    EXPECT_TRUE(fs::is_directory(recordDir));

    record.AddLogEntry(1, true, 2.5e-7, "");
    record.AddLogEntry(2, false, 0.25, "Branch: bad input \xFF");
    SessionState state;
    state.SetNumber("_flow_status_code", 500);
    state.SetString("greeting", "hello");
    record.SnapshotState(state);
    ASSERT_TRUE(record.WriteStateFile());

    std::string text = ReadFileText(recordDir / "state.json");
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
    EXPECT_EQ(second["state"]["greeting"], "hello");
    EXPECT_TRUE(fs::exists(recordDir / "state.json"));
}

TEST(ExecutionRecord, SecretsAreRedactedInStateFile)
{
    TempDir dir;
    ExecutionRecord record;
    record.Begin("flow", dir.Path().string());
    SessionState state;
    state.SetString("openai_api_key", "sk-live-123");
    state.SetString("MY_API_KEY", "k1");
    state.SetString("github_token", "t1");
    state.SetString("client_secret", "s1");
    state.SetString("db_password", "p1");
    state.SetJson("openai_proxy_config", json{{"host", "proxy"}, {"proxyPassword", "p2"}, {"list", json::array({json{{"token", "t2"}}})}});
    state.SetString("user_name", "ann");
    record.SnapshotState(state);
    ASSERT_TRUE(record.WriteStateFile());

    std::string text = ReadFileText(fs::path(record.GetRecordDirectory()) / "state.json");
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
    dir.WriteFile("blocked/records", "a file where the records directory should be");
    ExecutionRecord record;
    EXPECT_THROW(record.Begin("flow", (dir / "blocked").string()), fs::filesystem_error);

    record.Begin("flow", (dir / "ok").string());
    fs::create_directories(fs::path(record.GetRecordDirectory()) / "state.json"); // cannot be replaced
    EXPECT_FALSE(record.WriteStateFile());
}
