/*
 * Checks how the table of workflow functions is saved to and loaded from its JSON file, in a
 * temporary folder and with the log captured. Save writes a fixed layout. Load either replaces the
 * whole table and returns true, or returns false, logs why and leaves the caller's table alone.
 * Between the two lie entries that are merely unusable, such as one with a bad id or function
 * name: these are dropped and the rest is loaded.
 */
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "assistant/WorkflowConfigFile.h"
#include "support/FifoHangGuard.h"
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
    // An empty table is still written, as a file with an empty list, which loads as "no workflows"
    // and not as a missing file.
    ASSERT_TRUE(WorkflowConfigFile::Save(file, Table{}));
    EXPECT_EQ(ReadFileText(file), "{\n  \"workflows\": []\n}");

    Table table;
    // The initialisers follow the order of the struct's fields: id, function name, description,
    // enabled, input pins, output pins, pin types.
    table["my-flow"] = {"my-flow", "run_it", "Runs it", true, {"Input"}, {"Output"}, {{"Input", "string"}}};
    table["bare"] = {"bare", "", "", false, {}, {}, {}};
    ASSERT_TRUE(WorkflowConfigFile::Save(file, table));
    // Workflows come out in the order of the map's keys, so bare precedes my-flow although it was
    // added later, and the names inside an entry are alphabetical. The same table therefore gives
    // the same bytes.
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
    // One case per entry: pins of the wrong type count as empty, a missing id and an id that would
    // leave the folder drop their entry, and the last entry takes the place of the first with the
    // same id. Text after the closing brace is ignored.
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
    // The count is of the entries kept: four were in the file, two were dropped and two shared an
    // id, which leaves 1.
    EXPECT_NE(log.Text().find("Loaded 1 workflow configurations"), std::string::npos);

    // A list of the wrong type still loads, as no workflows at all. The table held "a" before this
    // call, so its being empty afterwards shows that loading replaces the content and does not add
    // to it.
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
    // Here the fault lies inside a list: an entry that is the number 5, or a pin that is the
    // number 1. That fails the whole file, unlike a pin list that is itself of the wrong type,
    // which only counts as empty.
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
        // Clears what the previous case wrote. When there is nothing to remove, as in the first
        // round, this returns false and does no harm.
        fs::remove(file);
        if (c.content)
            dir.WriteFile(WorkflowConfigFile::kFileName, c.content);
        // A new capture for each case, so a message logged by an earlier one cannot satisfy the
        // check.
        LogCapture log;
        Table table = before;
        EXPECT_FALSE(WorkflowConfigFile::Load(file, table));
        // In two cases a readable entry "x" precedes the fault or holds it. A size of 1 shows that
        // no part of a failed file reached the table.
        EXPECT_EQ(table.size(), 1u);
        EXPECT_EQ(table.count("kept"), 1u);
        EXPECT_NE(log.Text().find(c.logLine), std::string::npos) << log.Text();
    }
}

// The names are offered to the model as they stand, so a file edited by hand or by anyone else is
// held to the rule a save through the settings holds them to.
TEST(WorkflowConfigFileTest, LoadingDropsEntriesWhoseFunctionNameCouldNotBeSaved)
{
    TempDir dir;
    // Names made of letters, digits and underscores pass. A blank or a dash drops the entry even
    // when it is disabled, as "spaced" is, while an empty name is allowed only on a disabled
    // entry: "fresh" stays and "unnamed" goes.
    const fs::path file = dir.WriteFile(WorkflowConfigFile::kFileName, R"({"workflows": [
        {"workflowId": "good", "functionName": "execute_good_2", "enabled": true},
        {"workflowId": "outside", "functionName": "execute_../../outside", "enabled": true},
        {"workflowId": "spaced", "functionName": "run it", "enabled": false},
        {"workflowId": "dashed", "functionName": "run-it", "enabled": true},
        {"workflowId": "unnamed", "functionName": "", "enabled": true},
        {"workflowId": "fresh", "enabled": false}
    ]})");
    LogCapture log;
    Table table;
    ASSERT_TRUE(WorkflowConfigFile::Load(file, table));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.count("good"), 1u);
    EXPECT_EQ(table.count("fresh"), 1u) << "a disabled entry not named yet offers nothing";
    for (const char* id : {"outside", "spaced", "dashed", "unnamed"})
        EXPECT_NE(log.Text().find(std::string("invalid function name: ") + id), std::string::npos) << id;
    // The log names the entry by its workflow id and leaves the refused function name out.
    EXPECT_EQ(log.Text().find("execute_../../outside"), std::string::npos);
}

TEST(WorkflowConfigFileTest, AFifoInTheFilesPlaceIsRefusedWithoutWaitingOnIt)
{
    TempDir dir;
    const fs::path file = dir.Path() / WorkflowConfigFile::kFileName;
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open in its
    // place would hang the program.
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    LogCapture log;
    Table table{{"kept", {"kept", "f", "", true, {}, {}, {}}}};
    // Starts as true so that the false expected below can only come from Load.
    bool loaded = true;
    EXPECT_TRUE(ReturnsWithoutWaitingOnFifo(file, [&] { loaded = WorkflowConfigFile::Load(file, table); }));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(table.count("kept"), 1u);
    EXPECT_NE(log.Text().find("Failed to open workflow configuration file: " + file.string()), std::string::npos);
}
