/*
 * Tests how FlowStore turns an id into a flow: which ids it accepts, which paths they give, what a
 * load brings along and what a scan of the flows directory reports. The later tests cover the flow
 * the store keeps after a load or a call to Remember, which may answer for the file as long as the
 * file's identity is unchanged and loading would give the same flow. They set file times, sizes
 * and inodes by hand to make a kept flow valid or stale. Each test works in its own TempDir, so
 * the paths of one test don't meet those of another.
 */
#include "engine/FlowStore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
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
    // An id fit for a new flow is also valid, but not the other way round: capitals, spaces and
    // dots are accepted for a flow that exists and refused for a new one. The limit lies between
    // 255 and 256 characters. The id with a null byte is built with its length of 3, since a plain
    // literal would end at "a" and pass as valid.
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
    // The flows directory doesn't exist yet; paths can be worked out without it, and a load just
    // finds nothing.
    const FlowStore flows((dir.Path() / "flows").string());
    EXPECT_EQ(flows.FileOf("daily"), (dir.Path() / "flows" / "daily" / "flow.json").string());
    EXPECT_EQ(FlowStore::FileIn("/x/y"), "/x/y/flow.json");
    EXPECT_EQ(flows.NodesDirectory(), (dir.Path() / "flows" / "nodes").string());
    EXPECT_EQ(flows.NodesDirectoryOf("daily"), (dir.Path() / "flows" / "daily" / "nodes").string());
    EXPECT_FALSE(flows.Exists("daily"));
    EXPECT_EQ(flows.Load("daily"), nullptr);

    // The id and the name differ on purpose: "daily" is the directory, while "Daily Report" is
    // read from the file.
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
    // Without a nodes directory the pointer stays null, so callers have to test it before they
    // look up a type.
    EXPECT_EQ(plain->ownNodeTypes, nullptr);
    // Here ".." leads to the flow.json written above the flows directory. That file exists, so a
    // null result shows that the id was refused, not that the file was missing.
    EXPECT_EQ(flows.Load(".."), nullptr);
    EXPECT_EQ(flows.Load(""), nullptr);
    // LoadFile is given a path and no id, and still finds the node types in the directory beside
    // the file.
    EXPECT_EQ(FlowStore::LoadFile(flows.FileOf("daily"))->ownNodeTypes->Size(), 1u);
}

TEST(FlowStoreTest, TheEngineKeepsFlowJsonAndTheRecordsOfAFlowDirectory)
{
    TempDir dir;
    const fs::path flow = dir / "flows" / "f";
    fs::create_directories(flow / "records" / "r1");
    // A link inside the flow that leads back to it, so "here/flow.json" is the flow's own file
    // under another path.
    fs::create_directory_symlink(flow, flow / "here");
    fs::create_directories(dir / "elsewhere");
    // A flow may be loaded from a file outside its directory. That file is then owned too, but its
    // neighbour other.json is not.
    const std::string loadedFrom = (dir / "elsewhere" / "mine.json").string();
    struct Case
    {
        fs::path path;
        bool owned;
    };
    // Paths are compared after resolving ".." and links, and by whole components: "records.txt"
    // and "flow.json.bak" merely begin like owned names. Files of the same names deeper down,
    // under "sub", are not owned. "records/new/deeper/x" counts although nothing exists there yet,
    // so a path can be checked before it is created.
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
    // Without a directory or a loaded file there is nothing to own, even for a path that ends in
    // flow.json.
    EXPECT_FALSE(FlowStore::IsEngineOwnedFile("", "", (flow / "flow.json").string()));
}

// The one listing of the flows directory that the flow list and the assistant share.
TEST(FlowStoreTest, ScanMeetsEachEntryOnceAndTellsFlowsApart)
{
    TempDir dir;
    const FlowStore flows((dir.Path() / "flows").string());
    std::error_code error;
    // A directory that can't be listed gives false and sets the error, unlike a visitor that stops
    // early.
    EXPECT_FALSE(flows.Scan([](const FlowStore::ScanEntry&) { return true; }, error));
    EXPECT_TRUE(error);

    dir.WriteFile("flows/one/flow.json", "{}");
    dir.WriteFile("flows/empty/readme.txt", "x");
    dir.WriteFile("flows/loose.json", "{}");
    dir.WriteFile("elsewhere/flow.json", "{}");
    // A linked directory counts as a flow under the name of the link, and its file path goes
    // through the link.
    fs::create_directory_symlink(dir.Path() / "elsewhere", dir.Path() / "flows" / "linked");
    // A link to itself can't be resolved. It must appear as one entry with an error and not end
    // the scan for the others.
    fs::create_symlink("loop", dir.Path() / "flows" / "loop");
    std::map<std::string, std::string> seen;
    ASSERT_TRUE(flows.Scan(
        [&](const FlowStore::ScanEntry& entry) {
            EXPECT_EQ(seen.count(entry.id), 0u) << entry.id;
            // The error is looked at first, because an entry that can't be examined would
            // otherwise pass for a plain file here.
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
    // The visitor returns true for visit 1 and false for visit 2, so the scan stops after two of
    // the five entries. Stopping this way still counts as success.
    EXPECT_TRUE(flows.Scan([&](const FlowStore::ScanEntry&) { return ++visits < 2; }, error));
    EXPECT_EQ(visits, 2);
}

namespace
{
// The file's modification time, to the nanosecond.
timespec ModifiedTime(const fs::path& file)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mtim;
}

// Sets the access time along with the modification time, to the nanosecond. Returns void because
// ASSERT_EQ can't be used in a function that returns a value.
void SetModifiedTime(const fs::path& file, timespec time)
{
    const timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A flow.json naming the flow, of the same length for names of the same length.
// With its times written: a flow read without them takes the time of its reading, which would tell
// two reads apart across a second's turn.
std::string FlowText(const std::string& name)
{
    return R"({"name": ")" + name +
           R"(", "metadata": {"created": "2026-01-01T00:00:00Z", "modified": "2026-01-01T00:00:00Z"},)"
           R"( "nodes": [{"id": 1, "type": "A"}]})";
}

void WriteInPlace(const fs::path& file, const std::string& text)
{
    // Opening for reading as well as writing keeps the old content instead of truncating it, and
    // the inode stays. The file must exist, and a shorter text would leave the old tail behind it.
    std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out << text;
}

// Another program's save: a new file beside the target, renamed over it.
void WriteBesideAndRename(const fs::path& file, const std::string& text)
{
    const fs::path temporary = file.string() + ".other";
    // The temporary stream is closed at the end of this line, so the whole text is written before
    // the rename.
    std::ofstream(temporary, std::ios::binary) << text;
    fs::rename(temporary, file);
}
} // namespace

TEST(FlowStoreTest, ALoadedFlowFollowsEveryChangeOfItsFile)
{
    TempDir dir;
    const FlowStore flows((dir.Path() / "flows").string());
    const fs::path file = flows.FileOf("f");
    // A file left alone for a while before it is read, so the flow read from it is kept.
    const auto settle = [&] {
        timespec old = ModifiedTime(file);
        old.tv_sec -= 60;
        SetModifiedTime(file, old);
    };
    const auto load = [&] {
        const std::shared_ptr<Flow> flow = flows.Load("f");
        return flow ? flow->name : std::string("<none>");
    };
    dir.WriteFile("flows/f/flow.json", FlowText("one"));
    settle();
    ASSERT_EQ(load(), "one");

    // The kept flow stands for the file while its identity is the same: bytes changed behind a
    // size, time and inode put back are not read (which shows the flow was kept at all).
    const timespec kept = ModifiedTime(file);
    WriteInPlace(file, FlowText("bad"));
    // Writing and setting times both move the inode's change time, so the expectation below also
    // means that the change time is no part of the identity.
    SetModifiedTime(file, kept);
    EXPECT_EQ(load(), "one");

    // Another program's save of the same size in the same second, even at the same nanosecond:
    // another inode.
    WriteBesideAndRename(file, FlowText("two"));
    SetModifiedTime(file, kept);
    EXPECT_EQ(load(), "two");

    // Written in place with the same size within the same second: another nanosecond.
    settle();
    // Settling changed the file's time, so this load reads the file again and keeps that flow.
    // Without it the next step would have no valid kept flow to put to the test.
    ASSERT_EQ(load(), "two");
    timespec next = ModifiedTime(file);
    WriteInPlace(file, FlowText("six"));
    // Moves the time by one nanosecond. At 999999999 it steps down to 999999998, because utimensat
    // refuses a nanosecond value of a full second.
    next.tv_nsec = next.tv_nsec == 999999999 ? next.tv_nsec - 1 : next.tv_nsec + 1;
    SetModifiedTime(file, next);
    EXPECT_EQ(load(), "six");

    // The editor's save, and a save of a flow the store handed out after a run saved it.
    settle();
    std::shared_ptr<Flow> edited = flows.Load("f");
    edited->name = "ten";
    ASSERT_TRUE(Flow::SaveToFile(edited.get(), file.string()));
    EXPECT_EQ(load(), "ten");
    edited->name = "ran";
    ASSERT_TRUE(Flow::SaveToFile(edited.get(), file.string()));
    // Comes after the save, as the flow has to match the file before it can stand for it. The save
    // by another program that follows must still win over the remembered flow.
    FlowStore::Remember(*edited);
    EXPECT_EQ(load(), "ran");
    WriteBesideAndRename(file, FlowText("own"));
    EXPECT_EQ(load(), "own");

    // Gone, and back.
    fs::remove(file);
    // A kept flow must not answer for a file that is gone.
    EXPECT_EQ(load(), "<none>");
    dir.WriteFile("flows/f/flow.json", FlowText("new"));
    EXPECT_EQ(load(), "new");
}

TEST(FlowStoreTest, AFlowFromTheStoreIsTheCallersOwn)
{
    TempDir dir;
    const FlowStore flows((dir.Path() / "flows").string());
    dir.WriteFile("flows/f/flow.json", FlowText("one"));
    timespec old = ModifiedTime(flows.FileOf("f"));
    old.tv_sec -= 60;
    // Makes the file old enough for its flow to be kept. Otherwise the second load might simply
    // read the file again, and the test would show nothing about sharing.
    SetModifiedTime(flows.FileOf("f"), old);

    const std::shared_ptr<Flow> first = flows.Load("f");
    ASSERT_NE(first, nullptr);
    // The changes reach the name, the node list, a property inside a node and the history, so a
    // copy that shares any of these with the kept flow shows up in the next load.
    first->name = "changed";
    first->AddNode({7, "B", 0, 0, {{"k", "v"}}});
    first->nodes[0].properties["out"] = "x";
    first->AddHistoryEntry({"2026-01-01T00:00:00Z", "mcp", 1, true, 1, ""});
    // Read without the store, as the measure for what the store hands out.
    const std::unique_ptr<Flow> read = Flow::LoadFromFile(flows.FileOf("f"));
    const auto expectAsRead = [&](const std::shared_ptr<Flow>& flow) {
        ASSERT_NE(flow, nullptr);
        EXPECT_NE(flow.get(), first.get());
        EXPECT_EQ(flow->name, "one");
        ASSERT_EQ(flow->nodes.size(), 1u);
        EXPECT_TRUE(flow->nodes[0].properties.empty());
        EXPECT_TRUE(flow->executionHistory.empty());
        EXPECT_EQ(flow->ContentFingerprint(), read->ContentFingerprint());
    };
    expectAsRead(flows.Load("f"));
    // A flow changed but not saved does not stand for its file.
    FlowStore::Remember(*first);
    expectAsRead(flows.Load("f"));
}

// Saves a flow, offers it to the store and compares what Load gives with a fresh read of the file.
// Where saving and loading would not return the flow as it was in memory, the store must not hand
// out the memory version.
TEST(FlowStoreTest, ASavedFlowStandsForItsFileOnlyWhenLoadingGivesItBack)
{
    struct Case
    {
        const char* what;
        std::function<void(Flow&)> change;
    };
    // The first case is the control. The ids in the last two lie past the largest in use, 50
    // against node 2 and 9 against link 1. The byte ff never occurs in UTF-8, and c3 lacks the
    // byte that must follow it. The literal is split before "b" because b is a hex digit and would
    // become part of the escape.
    const Case cases[] = {
        {"nothing else", [](Flow&) {}},
        {"an output with invalid UTF-8", [](Flow& f) { f.nodes[0].properties["out"] = "a\xff" "b"; }},
        {"an error text with invalid UTF-8",
         [](Flow& f) { f.AddHistoryEntry({"2026-01-01T00:00:00Z", "mcp", 1, false, 1, "bad \xc3"}); }},
        {"a log level the file cannot name", [](Flow& f) { f.logLevel = 7; }},
        {"an old type id", [](Flow& f) { f.nodes[0].type = "Text"; }},
        {"a next node id past the largest", [](Flow& f) { f.nextNodeId = 50; }},
        {"a next link id past the largest", [](Flow& f) { f.nextLinkId = 9; }},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        const FlowStore flows((dir.Path() / "flows").string());
        const std::string file = flows.FileOf("f");
        Flow flow;
        flow.name = "f";
        // Both coordinates have exact float values, and the property holds valid UTF-8 beyond
        // ASCII, so the control case has nothing that should be lost on the way through the file.
        flow.AddNode({1, "A", 1.5f, -2.25f, {{"in", "ä"}}});
        flow.AddNode({2, "B", 0, 0, {}});
        flow.AddLink({1, 1, "exec_out_Out", 2, "exec_in_In"});
        flow.AddHistoryEntry({"2026-01-01T00:00:00Z", "mcp", 1, true, 2, ""});
        c.change(flow);
        fs::create_directories(flows.DirectoryOf("f"));
        ASSERT_TRUE(Flow::SaveToFile(&flow, file)) << c.what;
        FlowStore::Remember(flow);

        const std::shared_ptr<Flow> loaded = flows.Load("f");
        const std::unique_ptr<Flow> read = Flow::LoadFromFile(file);
        ASSERT_NE(loaded, nullptr) << c.what;
        ASSERT_NE(read, nullptr) << c.what;
        EXPECT_EQ(loaded->ContentFingerprint(), read->ContentFingerprint()) << c.what;
        EXPECT_EQ(loaded->logLevel, read->logLevel) << c.what;
        EXPECT_EQ(loaded->nextNodeId, read->nextNodeId) << c.what;
        EXPECT_EQ(loaded->nextLinkId, read->nextLinkId) << c.what;
        // The stamp has to match in both parts, so a flow from the store passes for one just read
        // from the file.
        EXPECT_EQ(loaded->fileStamp.file, read->fileStamp.file) << c.what;
        EXPECT_EQ(loaded->fileStamp.content, read->fileStamp.content) << c.what;
        // The flow above was filled in without a directory or a file; the one handed out must
        // carry both, as a freshly read one does.
        EXPECT_EQ(loaded->directory, read->directory) << c.what;
        EXPECT_EQ(loaded->file, read->file) << c.what;
    }
}
