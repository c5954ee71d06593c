#include "engine/FlowStore.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/Flow.h"
#include "engine/FlowNodeTypes.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

TEST(FlowStoreTest, TheTwoIdRules)
{
    struct Case
    {
        std::string id;
        bool valid; // names a flow
        bool fresh; // may be given to a new flow
    };
    const Case cases[] = {
        {"my-flow_2", true, true},
        {"My-Flow", true, false},
        {"my flow", true, false},
        {"my.flow", true, false},
        {"a..b", true, false},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"a/b", false, false},
        {"/etc", false, false},
        {std::string("a\0b", 3), false, false},
        {std::string(255, 'a'), true, true},
        {std::string(256, 'a'), false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FlowStore::IsValidId(c.id), c.valid) << c.id;
        EXPECT_EQ(FlowStore::IsValidNewId(c.id), c.fresh) << c.id;
    }
}

TEST(FlowStoreTest, LoadsAFlowWithTheNodeTypesOfItsOwnDirectory)
{
    TempDir dir;
    const FlowStore flows((dir.Path() / "flows").string());
    EXPECT_EQ(flows.FileOf("daily"), (dir.Path() / "flows" / "daily" / "flow.json").string());
    EXPECT_EQ(FlowStore::FileIn("/x/y"), "/x/y/flow.json");
    EXPECT_EQ(flows.NodesDirectory(), (dir.Path() / "flows" / "nodes").string());
    EXPECT_EQ(flows.NodesDirectoryOf("daily"), (dir.Path() / "flows" / "daily" / "nodes").string());
    EXPECT_FALSE(flows.Exists("daily"));
    EXPECT_EQ(flows.Load("daily"), nullptr);

    dir.WriteFile("flows/daily/flow.json", R"({"name": "Daily Report", "nodes": [{"id": 1, "type": "Mine"}]})");
    dir.WriteFile("flows/daily/nodes/Mine.yaml", "type: Mine\nname: Mine\ncategory: Own\n");
    dir.WriteFile("flows/plain/flow.json", R"({"name": "plain"})");
    // A flow.json an id must never reach.
    dir.WriteFile("flow.json", R"({"name": "outside"})");

    ASSERT_TRUE(flows.Exists("daily"));
    const std::shared_ptr<Flow> daily = flows.Load("daily");
    ASSERT_NE(daily, nullptr);
    EXPECT_EQ(daily->name, "Daily Report");
    EXPECT_EQ(daily->directory, flows.DirectoryOf("daily"));
    ASSERT_NE(daily->ownNodeTypes, nullptr);
    ASSERT_NE(daily->ownNodeTypes->FindDefinition("Mine"), nullptr);
    EXPECT_EQ(daily->ownNodeTypes->FindDefinition("Mine")->category, "Own");

    const std::shared_ptr<Flow> plain = flows.Load("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->ownNodeTypes, nullptr);
    EXPECT_EQ(flows.Load(".."), nullptr);
    EXPECT_EQ(flows.Load(""), nullptr);
    EXPECT_EQ(FlowStore::LoadFile(flows.FileOf("daily"))->ownNodeTypes->Size(), 1u);
}

TEST(FlowStoreTest, TheEngineKeepsFlowJsonAndTheRecordsOfAFlowDirectory)
{
    TempDir dir;
    const fs::path flow = dir / "flows" / "f";
    fs::create_directories(flow / "records" / "r1");
    fs::create_directory_symlink(flow, flow / "here");
    fs::create_directories(dir / "elsewhere");
    const std::string loadedFrom = (dir / "elsewhere" / "mine.json").string();
    struct Case
    {
        fs::path path;
        bool owned;
    };
    const Case cases[] = {
        {flow / "flow.json", true},
        {flow / "sub" / ".." / "flow.json", true},
        {flow / "here" / "flow.json", true},
        {flow / "records", true},
        {flow / "records" / "r1" / "state.json", true},
        {flow / "records" / "new" / "deeper" / "x", true},
        {loadedFrom, true},
        {flow / "flow.json.bak", false},
        {flow / "records.txt", false},
        {flow / "sub" / "flow.json", false},
        {flow / "sub" / "records" / "x", false},
        {dir / "elsewhere" / "other.json", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlowStore::IsEngineOwnedFile(flow.string(), loadedFrom, c.path.string()), c.owned) << c.path;
    EXPECT_FALSE(FlowStore::IsEngineOwnedFile("", "", (flow / "flow.json").string()));
}

// The one listing of the flows directory that the flow list and the assistant share.
TEST(FlowStoreTest, ScanMeetsEachEntryOnceAndTellsFlowsApart)
{
    TempDir dir;
    const FlowStore flows((dir.Path() / "flows").string());
    std::error_code error;
    EXPECT_FALSE(flows.Scan([](const FlowStore::ScanEntry&) { return true; }, error));
    EXPECT_TRUE(error);

    dir.WriteFile("flows/one/flow.json", "{}");
    dir.WriteFile("flows/empty/readme.txt", "x");
    dir.WriteFile("flows/loose.json", "{}");
    dir.WriteFile("elsewhere/flow.json", "{}");
    fs::create_directory_symlink(dir.Path() / "elsewhere", dir.Path() / "flows" / "linked");
    fs::create_symlink("loop", dir.Path() / "flows" / "loop");
    std::map<std::string, std::string> seen;
    ASSERT_TRUE(flows.Scan(
        [&](const FlowStore::ScanEntry& entry) {
            EXPECT_EQ(seen.count(entry.id), 0u) << entry.id;
            seen[entry.id] = entry.error         ? "error"
                             : entry.hasFlowFile ? "flow " + entry.file
                             : entry.isDirectory ? "directory"
                                                 : "file";
            return true;
        },
        error))
        << error.message();
    const std::map<std::string, std::string> expected = {
        {"one", "flow " + flows.FileOf("one")},
        {"linked", "flow " + flows.FileOf("linked")},
        {"empty", "directory"},
        {"loose.json", "file"},
        {"loop", "error"},
    };
    EXPECT_EQ(seen, expected);

    // The visitor ends the scan.
    int visits = 0;
    EXPECT_TRUE(flows.Scan([&](const FlowStore::ScanEntry&) { return ++visits < 2; }, error));
    EXPECT_EQ(visits, 2);
}
