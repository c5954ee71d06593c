/*
 * Tests what a run leaves in the flow's file when its outputs and history entry are merged into
 * whatever the file holds by the end of the run. A test builds a flow through FlowHarness, runs it
 * from node 1 and compares the reloaded file with what was expected, in places also with the flow
 * in memory. Changes made meanwhile come from the test body before a run, or from a node that
 * rewrites the file while the run is under way. All tests but the last save the flow before the
 * first run, so that there is a file to merge into.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "engine/BuiltinNodeType.h"
#include "engine/Flow.h"
#include "engine/NodeExecutionContext.h"
#include "support/LogCapture.h"
#include "support/engine/FlowHarness.h"
#include "support/engine/TestNodeTypes.h"

namespace
{
// A node standing for the editor, or another program, that saves the flow while the run goes on.
void RegisterEditNode(FlowHarness& harness, std::function<void(Flow& onDisk)> edit)
{
    // The lambda copies `edit` because the registry calls it during the run, long after this
    // function's parameter is gone.
    RegisterLambdaNodeType(harness.registry,
                           {.type = "Edit",
                            .name = "Edit",
                            .category = "Test",
                            .executionInputs = {kExecIn},
                            .executionOutputs = {kExecOut},
                            .color = {1, 2, 3}},
                           [edit](const NodeExecutionContext& context) {
                               // A second Flow is loaded from disk and edited, so context.flow,
                               // the one being run, doesn't see the change. That is what makes the
                               // edit look like another program's.
                               std::unique_ptr<Flow> onDisk = Flow::LoadFromFile(context.flow->file);
                               if (!onDisk)
                                   return false;
                               edit(*onDisk);
                               return Flow::SaveToFile(onDisk.get(), context.flow->file);
                           });
}
// Counts the times a file in a directory is opened, from the moment it is made.
class OpenCounter
{
public:
    // Non-blocking, so that Opens can drain the queue and return instead of waiting for an open
    // that may never come.
    explicit OpenCounter(const std::string& directory) : m_Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The watch is on the directory rather than the file: a watch on a file follows its inode
        // and would lose sight of the name once another file is renamed over it.
        inotify_add_watch(m_Fd, directory.c_str(), IN_OPEN);
    }
    ~OpenCounter() { ::close(m_Fd); }

    // The opens of `name` queued so far; a watch queues its events as the opens happen.
    int Opens(const std::string& name)
    {
        alignas(inotify_event) char buffer[16384];
        ssize_t length = 0;
        // Once the queue is empty, read gives -1 on the non-blocking descriptor, which ends the
        // loop. A read hands over whole events, so none is split between two rounds.
        while ((length = ::read(m_Fd, buffer, sizeof(buffer))) > 0)
        {
            for (ssize_t offset = 0; offset < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                // An event about the directory itself has no name and a len of 0. The name is
                // padded with null bytes, so it compares as a C string.
                if (event->len > 0 && name == event->name)
                    ++m_Count;
                // Events vary in size: for "flow.json" the name takes 16 bytes with its padding,
                // so the step is 16 + 16 = 32.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        // The count is kept across calls, so a second call returns the total since construction
        // and not the opens since the first.
        return m_Count;
    }

private:
    int m_Fd;
    int m_Count = 0;
};
} // namespace

TEST(FlowRunSave, ReadsTheFileBackOnlyWhenItOrTheFlowChangedSinceItWasSaved)
{
    struct Case
    {
        const char* name;
        std::function<void(Flow& flow)> change;
        // Opens of flow.json expected during the run, for whatever purpose. With 0 the save must
        // work from the flow in memory and put the file in place without opening it by that name.
        int reads;
        const char* savedName;
    };
    const Case cases[] = {
        {"nothing changed", [](Flow&) {}, 0, "stamped"},
        {"another program saved the file",
         [](Flow& flow) {
             std::unique_ptr<Flow> other = Flow::LoadFromFile(flow.file);
             other->name = "renamed";
             // ASSERT_TRUE leaves just this lambda when it fails; the test body goes on after the
             // call.
             ASSERT_TRUE(Flow::SaveToFile(other.get(), flow.file));
         },
         1, "renamed"},
        {"the file was touched in place",
         [](Flow& flow) {
             const std::filesystem::path file(flow.file);
             // The bytes, size and inode stay the same and the time moves by one second, so a new
             // time alone must be enough to cause a read.
             std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
         },
         1, "stamped"},
        {"the flow was edited in memory", [](Flow& flow) { flow.FindNode(2)->properties["Note"] = "unsaved"; }, 1,
         "stamped"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FlowHarness harness;
        Flow& flow = harness.NewFlow("stamped");
        harness.AddNode(flow, 1, "ButtonEvent");
        harness.AddNode(flow, 2, "Step", {{"Value", "fresh output"}});
        harness.Exec(flow, 1, "Trigger", 2);
        ASSERT_TRUE(Flow::SaveToFile(&flow, flow.directory + "/flow.json"));
        // The change comes after the save, so the file or the flow no longer matches what was
        // saved. It also comes before the counter is made, so the opens it does itself are not
        // counted.
        c.change(flow);

        OpenCounter counter(flow.directory);
        EXPECT_TRUE(harness.Run(flow, 1));
        // Checked before the file is loaded below, since that load would add an open of its own.
        EXPECT_EQ(counter.Opens("flow.json"), c.reads);

        // Whichever way it went, the file holds exactly what the merge gives.
        std::unique_ptr<Flow> saved = Flow::LoadFromFile(flow.file);
        ASSERT_TRUE(saved);
        // The same for every case: the run adds Output, while the Note that the last case set in
        // memory must not reach the file.
        EXPECT_EQ(saved->FindNode(2)->properties,
                  (std::map<std::string, std::string>{{"Output", "fresh output"}, {"Value", "fresh output"}}));
        ASSERT_EQ(saved->executionHistory.size(), 1u);
        EXPECT_EQ(saved->executionHistory[0].nodeCount, 2);
        EXPECT_EQ(saved->name, c.savedName);
    }
}

// Node 2 produces its output first, then node 3 rewrites the file, and the merge at the end has to
// bring both together.
TEST(FlowRunSave, ARunKeepsWhatWasSavedMeanwhileAndAddsOnlyItsOutputsAndEntry)
{
    FlowHarness harness;
    Flow& flow = harness.NewFlow("edited");
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "Step", {{"Value", "fresh output"}});
    harness.AddNode(flow, 3, "Edit");
    harness.Exec(flow, 1, "Trigger", 2);
    harness.Exec(flow, 2, "Out", 3);
    const std::string file = flow.directory + "/flow.json";
    ASSERT_TRUE(Flow::SaveToFile(&flow, file));
    RegisterEditNode(harness, [](Flow& onDisk) {
        onDisk.name = "renamed";
        // Node 7 exists on disk alone and the run knows nothing of it, so it must come through
        // with its one property untouched.
        onDisk.AddNode(FlowNode{7, "Step", 5.0f, 5.0f, {{"Value", "added"}}});
        // This lands on the very node whose output the run saves, so the merge has to go property
        // by property; replacing the whole node would lose the note.
        onDisk.FindNode(2)->properties["Note"] = "typed meanwhile";
        onDisk.AddHistoryEntry(ExecutionHistoryEntry{"2026-01-01T00:00:00Z", "ButtonEvent", 1, true, 2, ""});
    });

    EXPECT_TRUE(harness.Run(flow, 1));

    std::unique_ptr<Flow> saved = Flow::LoadFromFile(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "renamed");
    ASSERT_NE(saved->FindNode(7), nullptr);
    EXPECT_EQ(saved->FindNode(7)->properties, (std::map<std::string, std::string>{{"Value", "added"}}));
    EXPECT_EQ(saved->FindNode(2)->properties,
              (std::map<std::string, std::string>{
                  {"Note", "typed meanwhile"}, {"Output", "fresh output"}, {"Value", "fresh output"}}));
    // The entry saved meanwhile comes first and the run's is added after it. Their node counts
    // tell them apart: 2 for the one written by hand, 3 for the run through nodes 1, 2 and 3.
    ASSERT_EQ(saved->executionHistory.size(), 2u);
    EXPECT_EQ(saved->executionHistory[0].timestamp, "2026-01-01T00:00:00Z");
    EXPECT_EQ(saved->executionHistory[1].nodeCount, 3);
    // The flow in memory keeps its own document and gains the run's entry.
    EXPECT_EQ(flow.name, "edited");
    EXPECT_EQ(flow.executionHistory.size(), 1u);
}

// The node on disk keeps id 2 but changes from Step to Value after Step has run. A matching id is
// not enough to take the output over, yet the run's history entry is still saved.
TEST(FlowRunSave, AnOutputOfANodeReplacedMeanwhileIsNotSaved)
{
    FlowHarness harness;
    Flow& flow = harness.NewFlow("replaced");
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "Step", {{"Value", "out"}});
    harness.AddNode(flow, 3, "Edit");
    harness.Exec(flow, 1, "Trigger", 2);
    harness.Exec(flow, 2, "Out", 3);
    ASSERT_TRUE(Flow::SaveToFile(&flow, flow.directory + "/flow.json"));
    RegisterEditNode(harness, [](Flow& onDisk) { onDisk.FindNode(2)->type = "Value"; });

    EXPECT_TRUE(harness.Run(flow, 1));
    std::unique_ptr<Flow> saved = Flow::LoadFromFile(flow.file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->FindNode(2)->properties.count("Output"), 0u);
    EXPECT_EQ(saved->executionHistory.size(), 1u);
}

TEST(FlowRunSave, AFileThatCannotBeReadAtTheEndIsLeftAsItIs)
{
    LogCapture log;
    FlowHarness harness;
    Flow& flow = harness.NewFlow("broken");
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "Spoil");
    harness.Exec(flow, 1, "Trigger", 2);
    ASSERT_TRUE(Flow::SaveToFile(&flow, flow.directory + "/flow.json"));
    RegisterLambdaNodeType(
        harness.registry,
        {.type = "Spoil", .name = "Spoil", .category = "Test", .executionInputs = {kExecIn}, .color = {1, 2, 3}},
        [](const NodeExecutionContext& context) {
            // The stream is a temporary, so it is flushed and closed at the end of this statement
            // and the broken text is on disk before the run gets to its save.
            std::ofstream(context.flow->file, std::ios::trunc) << "{ half written";
            // The node itself succeeds, which leaves the save as the one reason for the run to
            // fail.
            return true;
        });

    // The run did its work but lost its history: it is not a success.
    const RunOutcome outcome = harness.Run(flow, 1);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.error, "Failed to save execution history to flow.json");
    EXPECT_EQ(ReadFileText(flow.file), "{ half written");
    EXPECT_NE(log.Text().find("Failed to save execution history to flow.json"), std::string::npos);
    // The entry missing from the file is still in memory, marked as failed.
    ASSERT_FALSE(flow.executionHistory.empty());
    EXPECT_FALSE(flow.executionHistory.back().success);
}

// Runs after the first swap the new file in and keep the one it replaced, in the records directory,
// for the next run's save: two files take turns, and a save by another program in between (the
// editor's, say) is merged like any other.
TEST(FlowRunSave, LaterRunsSwapTheFileWithTheOneTheyReplaced)
{
    FlowHarness harness;
    Flow& flow = harness.NewFlow("often");
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "Step", {{"Value", "output"}});
    harness.Exec(flow, 1, "Trigger", 2);
    const std::string file = flow.directory + "/flow.json";
    ASSERT_TRUE(Flow::SaveToFile(&flow, file));
    std::set<uint64_t> inodes;
    for (int run = 1; run <= 6; ++run)
    {
        // An outside save between runs 3 and 4. The new name must survive the merges of runs 4, 5
        // and 6.
        if (run == 4)
        {
            std::unique_ptr<Flow> other = Flow::LoadFromFile(file);
            other->name = "renamed meanwhile";
            ASSERT_TRUE(Flow::SaveToFile(other.get(), file));
        }
        ASSERT_TRUE(harness.Run(flow, 1)) << "run " << run;
        // The outside save brought in a file of its own, so inodes are collected once run 4 has
        // dealt with it. Runs 5 and 6 must then show two different files; writing in place would
        // show one.
        if (run >= 5)
            inodes.insert(FileIdentity::OfPath(file).inode);
    }
    EXPECT_EQ(inodes.size(), 2u);
    std::unique_ptr<Flow> saved = Flow::LoadFromFile(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "renamed meanwhile");
    EXPECT_EQ(saved->executionHistory.size(), 6u);
    EXPECT_EQ(harness.RecordDirectories(flow).size(), 6u);
    // The file kept for the next swap lies beside the six record directories and is not counted as
    // one of them.
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::path(flow.directory) / "records" / ".flow.json.vesk-save"));
}

// Node 2 puts the key into the session state, node 3 reads it back as its output, and node 5 fails
// with the key in its error text. That covers both ways into the file, outputs and history.
TEST(FlowRunSave, OutputsCarryingASecretAreNeitherSavedNorKept)
{
    const std::string key = "sk-abcdefghijklmnopqrstuvwxyz012345";
    FlowHarness harness;
    Flow& flow = harness.NewFlow("secret");
    harness.AddNode(flow, 1, "ButtonEvent");
    harness.AddNode(flow, 2, "SessionStateSet", {{"Key", "openai_api_key"}, {"Value", key}});
    harness.AddNode(flow, 3, "SessionStateGet", {{"Key", "openai_api_key"}});
    harness.AddNode(flow, 4, "SessionStateGet", {{"Key", "plain"}});
    harness.AddNode(flow, 5, "Step", {{"Fail", "rejected " + key}});
    harness.Exec(flow, 1, "Trigger", 2);
    harness.Exec(flow, 2, "Out", 3);
    harness.Exec(flow, 3, "Out", 4);
    harness.Exec(flow, 4, "Out", 5);

    // Saved once as a whole (the file did not exist) and once merged into the file; node 5 fails
    // each run.
    EXPECT_FALSE(harness.Run(flow, 1));
    EXPECT_FALSE(harness.Run(flow, 1));

    std::unique_ptr<Flow> saved = Flow::LoadFromFile(flow.directory + "/flow.json");
    ASSERT_TRUE(saved);
    // The same checks run on the flow in memory and on the reloaded file, so neither may hold what
    // the other leaves out.
    for (const Flow* document : {static_cast<const Flow*>(&flow), static_cast<const Flow*>(saved.get())})
    {
        EXPECT_EQ(document->FindNode(3)->properties.count("Value"), 0u);
        // Nothing set "plain", yet its output is saved. Dropping node 3's output therefore depends
        // on what it carries, not on the node type.
        EXPECT_EQ(document->FindNode(4)->properties.at("Value"), "");
        // What the user typed into a node stays its configuration.
        EXPECT_EQ(document->FindNode(2)->properties.at("Value"), key);
        ASSERT_EQ(document->executionHistory.size(), 2u);
        EXPECT_EQ(document->executionHistory[1].errorMessage, "Step: rejected [REDACTED]");
    }
}
