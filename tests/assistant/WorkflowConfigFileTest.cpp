#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "assistant/WorkflowConfigFile.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace
{
namespace fs = std::filesystem;
using Table = std::map<std::string, WorkflowFunctionConfig>;
} // namespace

TEST(WorkflowConfigFileTest, SavedFileHasItsLayoutAndRoundTrips)
{
    TempDir dir;
    const fs::path file = dir.Path() / WorkflowConfigFile::kFileName;
    ASSERT_TRUE(WorkflowConfigFile::Save(file, Table{}));
    EXPECT_EQ(ReadFileText(file), "{\n  \"workflows\": []\n}");

    Table table;
    table["my-flow"] = {"my-flow", "run_it", "Runs it", true, {"Input"}, {"Output"}, {{"Input", "string"}}};
    table["bare"] = {"bare", "", "", false, {}, {}, {}};
    ASSERT_TRUE(WorkflowConfigFile::Save(file, table));
    const std::string expected = "{\n"
                                 "  \"workflows\": [\n"
                                 "    {\n"
                                 "      \"description\": \"\",\n"
                                 "      \"enabled\": false,\n"
                                 "      \"functionName\": \"\",\n"
                                 "      \"inputPins\": [],\n"
                                 "      \"outputPins\": [],\n"
                                 "      \"pinTypes\": {},\n"
                                 "      \"workflowId\": \"bare\"\n"
                                 "    },\n"
                                 "    {\n"
                                 "      \"description\": \"Runs it\",\n"
                                 "      \"enabled\": true,\n"
                                 "      \"functionName\": \"run_it\",\n"
                                 "      \"inputPins\": [\n"
                                 "        \"Input\"\n"
                                 "      ],\n"
                                 "      \"outputPins\": [\n"
                                 "        \"Output\"\n"
                                 "      ],\n"
                                 "      \"pinTypes\": {\n"
                                 "        \"Input\": \"string\"\n"
                                 "      },\n"
                                 "      \"workflowId\": \"my-flow\"\n"
                                 "    }\n"
                                 "  ]\n"
                                 "}";
    EXPECT_EQ(ReadFileText(file), expected);

    Table loaded;
    ASSERT_TRUE(WorkflowConfigFile::Load(file, loaded));
    ASSERT_EQ(loaded.size(), 2u);
    const WorkflowFunctionConfig& config = loaded["my-flow"];
    EXPECT_EQ(config.functionName, "run_it");
    EXPECT_TRUE(config.enabled);
    EXPECT_EQ(config.inputPins, std::vector<std::string>{"Input"});
    EXPECT_EQ(config.pinTypes.at("Input"), "string");
}

TEST(WorkflowConfigFileTest, LoadingTakesDefaultsDropsBadIdsAndLetsTheLaterEntryWin)
{
    TempDir dir;
    const fs::path file = dir.WriteFile(WorkflowConfigFile::kFileName, R"({"workflows": [
        {"workflowId": "a", "functionName": "first", "inputPins": 3, "pinTypes": []},
        {"functionName": "no id"},
        {"workflowId": "../outside"},
        {"workflowId": "a", "functionName": "second"}
    ]} trailing text)");
    LogCapture log;
    Table table;
    ASSERT_TRUE(WorkflowConfigFile::Load(file, table));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table["a"].functionName, "second");
    EXPECT_FALSE(table["a"].enabled);
    EXPECT_NE(log.Text().find("Loaded 1 workflow configurations"), std::string::npos);

    dir.WriteFile(WorkflowConfigFile::kFileName, R"({"workflows": {}})");
    ASSERT_TRUE(WorkflowConfigFile::Load(file, table));
    EXPECT_TRUE(table.empty());
}

TEST(WorkflowConfigFileTest, UnusableFileLeavesTheTableAsItWas)
{
    TempDir dir;
    const fs::path file = dir.Path() / WorkflowConfigFile::kFileName;
    const Table before{{"kept", {"kept", "f", "", true, {}, {}, {}}}};
    struct Case
    {
        const char* name;
        const char* content; // nullptr: no file
        const char* logLine;
    };
    const Case cases[] = {
        {"missing", nullptr, "Workflow configuration file not found: "},
        {"syntax error", R"({"workflows": [)", "Failed to parse workflow configuration file: "},
        {"entry not an object", R"({"workflows": [{"workflowId": "x"}, 5]})",
         "Failed to parse workflow configuration file: "},
        {"pin not a text", R"({"workflows": [{"workflowId": "x", "inputPins": [1]}]})",
         "Failed to parse workflow configuration file: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (c.content)
            dir.WriteFile(WorkflowConfigFile::kFileName, c.content);
        LogCapture log;
        Table table = before;
        EXPECT_FALSE(WorkflowConfigFile::Load(file, table));
        EXPECT_EQ(table.size(), 1u);
        EXPECT_EQ(table.count("kept"), 1u);
        EXPECT_NE(log.Text().find(c.logLine), std::string::npos) << log.Text();
    }
}
