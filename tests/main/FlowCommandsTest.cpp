// The flow commands and the flow windows in the whole application: the flow list in the Select Flow
// modal and the Flow Manager, creating, opening, saving, closing and deleting flows, the
// save-changes question and the Trigger button of a ButtonEvent node.
#include "main/VeskAppFixture.h"

#include "engine/Flow.h"
#include "support/VeskInstall.h"
#include "ui/NodeEditor.h"
#include "ui/NodeEditorContext.h"
#include "ui/NodeEditorViewTestAccess.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{
using Access = VeskAppTestAccess;

// Starts with a TriggerFlow node (for headless runs) and a ButtonEvent node (for the editor's
// Trigger button), each leading to a Success node.
constexpr const char* kRunnableFlow = R"({
    "name": "Runnable",
    "nodes": [
        {"id": 1, "type": "TriggerFlow", "position": {"x": 0, "y": 0}},
        {"id": 2, "type": "ButtonEvent", "position": {"x": 40, "y": 60}},
        {"id": 3, "type": "Success", "position": {"x": 400, "y": 60}}
    ],
    "links": [
        {"id": 1, "fromNode": 1, "fromPin": "exec_out_Trigger", "toNode": 3, "toPin": "exec_in_In"},
        {"id": 2, "fromNode": 2, "fromPin": "exec_out_Trigger", "toNode": 3, "toPin": "exec_in_In"}
    ]
})";

class FlowCommandsTest : public VeskAppFixture
{
protected:
    VeskApp& StartEditor()
    {
        m_Dir.WriteFile("vesk.ini", kIni);
        VeskApp& app = Start();
        Frames(2);
        return app;
    }

    fs::path FlowFile(const std::string& id) const { return m_Dir / "flows" / id / "flow.json"; }
    void WriteFlow(const std::string& id, const std::string& json)
    {
        m_Dir.WriteFile("flows/" + id + "/flow.json", json);
    }
    std::unique_ptr<Flow> ReadFlow(const std::string& id) const
    {
        return Flow::LoadFromFile(FlowFile(id).string(), false);
    }

    size_t RecordCount(const std::string& id) const
    {
        std::error_code ec;
        size_t count = 0;
        for (auto it = fs::directory_iterator(m_Dir / "flows" / id / "records", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            ++count;
        return count;
    }

    static std::string Title(VeskApp& app) { return SDL_GetWindowTitle(app.GetWindow()); }

    // Opens the flow as the flow list would, and leaves flow selection for the editor.
    void Open(VeskApp& app, const std::string& id)
    {
        const Status opened = Access::OpenFlow(app, id);
        EXPECT_TRUE(opened) << opened.Error();
        Access::FlowSelectionMode(app) = false;
        Frames(2);
    }
    // A command as the menu posts it, carried out in the next frame.
    void Menu(VeskApp& app, CommandId id)
    {
        Access::Post(app, id);
        Frames(1);
    }
};

TEST_F(FlowCommandsTest, TheSelectFlowModalCreatesAFlowUnderItsIdWithItsNameAndOpensIt)
{
    WriteFlow("daily", R"({"name": "Daily Report"})");
    VeskApp& app = StartEditor();
    ASSERT_TRUE(Access::FlowSelectionMode(app));
    ASSERT_EQ(Access::FlowList(app).GetFlows().size(), 1u);

    // The form in the modal: a name, the proposed id, then "Create Flow".
    ImGuiWindow* modal = ImGui::FindWindowByName("Select Flow");
    ASSERT_NE(modal, nullptr);
    GImGui->NavNextActivateId = ImHashStr("##NewFlowName", 0, modal->ID);
    GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    Frames(3);
    ImGui::SetClipboardText("My Flow");
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_V, true);
    Frames(1);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_V, false);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
    Frames(1);
    ImGui::ClearActiveID();
    Frames(2);
    Activate("Select Flow", "Create Flow");

    EXPECT_FALSE(Access::FlowSelectionMode(app));
    EXPECT_TRUE(Access::ShowEditor(app));
    ASSERT_NE(app.GetCurrentFlow(), nullptr);
    EXPECT_EQ(Access::CurrentFlowId(app), "my-flow");
    EXPECT_EQ(Access::View(app).GetFlow(), app.GetCurrentFlow());
    const std::unique_ptr<Flow> saved = ReadFlow("my-flow");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->name, "My Flow") << "the flow keeps the name typed for it";
    EXPECT_EQ(Title(app), "VESK Interface - My Flow");
    EXPECT_TRUE(Logged("Created new flow: My Flow (ID: my-flow)"));
    EXPECT_EQ(Access::FlowList(app).GetFlows().size(), 2u) << "the list shows the new flow";
}

TEST_F(FlowCommandsTest, AFailedOpenLeavesNoFlowOpenAndTheViewUnbound)
{
    WriteFlow("good", kRunnableFlow);
    WriteFlow("bad", "{ not json");
    VeskApp& app = StartEditor();
    Open(app, "good");
    ASSERT_NE(app.GetCurrentFlow(), nullptr);
    // A run on another thread (MCP, say) holds the flow meanwhile.
    std::shared_ptr<Flow> heldByARun = app.GetOpenFlow();
    Frames(2);

    Access::Post(app, CommandId::ShowFlowManager);
    Frames(2);
    ASSERT_TRUE(Access::ShowFlowManager(app));
    const Status bad = Access::OpenFlow(app, "bad");
    EXPECT_EQ(bad.Error().rfind("Failed to open flow: bad (", 0), 0u) << bad.Error();
    EXPECT_EQ(app.GetCurrentFlow(), nullptr);
    EXPECT_EQ(Access::View(app).GetFlow(), nullptr);
    EXPECT_TRUE(Access::CurrentFlowId(app).empty());
    EXPECT_TRUE(Logged("Failed to open flow: bad (") && Logged("/flows/bad/flow.json)"));
    EXPECT_EQ(Title(app), "VESK Interface");
    EXPECT_EQ(heldByARun->name, "Runnable") << "the run keeps its flow";
    Frames(3); // the Flow Manager is drawn without a flow

    // Ids that are not one plain directory name are refused without touching anything.
    Open(app, "good");
    for (const char* id : {"..", "a/b", "."})
    {
        EXPECT_FALSE(Access::OpenFlow(app, id)) << id;
        EXPECT_EQ(Access::CurrentFlowId(app), "good") << id;
        Access::DeleteFlow(app, id);
        EXPECT_TRUE(fs::exists(FlowFile("good"))) << id;
    }
}

TEST_F(FlowCommandsTest, SchedulesOfAFlowEndBeforeItIsReleased)
{
    WriteFlow("timed", R"({"name": "timed", "nodes": [
        {"id": 4, "type": "CronEvent", "properties": {"CronExpression": "0 0 0 1 1 *"}},
        {"id": 5, "type": "CronEvent", "properties": {"CronExpression": ""}}]})");
    WriteFlow("other", R"({"name": "other"})");
    VeskApp& app = StartEditor();
    Open(app, "timed");
    EXPECT_EQ(Access::Cron(app).EventCount(), 1u) << "an empty expression registers nothing";
    std::weak_ptr<Flow> timed = app.GetOpenFlow();

    Open(app, "other");
    EXPECT_EQ(Access::Cron(app).EventCount(), 0u);
    EXPECT_TRUE(timed.expired());

    Open(app, "timed");
    ASSERT_EQ(Access::Cron(app).EventCount(), 1u);
    timed = app.GetOpenFlow();
    Menu(app, CommandId::ExitFlow);
    EXPECT_EQ(Access::Cron(app).EventCount(), 0u);
    EXPECT_TRUE(timed.expired());
    EXPECT_TRUE(Access::FlowSelectionMode(app)) << "closing a flow ends in the Select Flow modal";
}

TEST_F(FlowCommandsTest, SwitchingFlowsWhileARunOnAnotherThreadUsesTheOpenOneIsSafe)
{
    WriteFlow("busy", R"({"name": "busy", "nodes": [
        {"id": 1, "type": "MCPTriggered"},
        {"id": 2, "type": "Commandline", "properties": {"Command": "sleep 1"}},
        {"id": 3, "type": "Success"}],
      "links": [
        {"id": 1, "fromNode": 1, "fromPin": "exec_out_Trigger", "toNode": 2, "toPin": "exec_in_In"},
        {"id": 2, "fromNode": 2, "fromPin": "exec_out_Success", "toNode": 3, "toPin": "exec_in_In"}]})");
    WriteFlow("other", R"({"name": "other"})");
    VeskApp& app = StartEditor();
    Open(app, "busy");
    std::weak_ptr<Flow> busy = app.GetOpenFlow();

    // As the MCP server starts a run: through the providers, sharing the open flow.
    bool ran = false;
    std::thread run([&] {
        ran = app.GetFlowExecutor()
                  ->ExecuteFlow(FlowRef(app.GetOpenFlow()),
                                RunPaths{app.GetFlowsDirectory(), Access::Paths(app).m_CacheDirectory})
                  .success;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Open(app, "other");
    Frames(2);
    run.join();

    EXPECT_TRUE(ran);
    EXPECT_TRUE(busy.expired()) << "the run let go of the flow it kept";
    EXPECT_EQ(Access::View(app).GetFlow(), app.GetCurrentFlow());
    EXPECT_EQ(ReadFlow("busy")->executionHistory.size(), 1u) << "the run saved into its own flow's file";
    EXPECT_TRUE(ReadFlow("other")->executionHistory.empty());
}

TEST_F(FlowCommandsTest, NewFlowNeverReplacesAnExistingFlow)
{
    VeskApp& app = StartEditor();
    Access::Post(app, CommandId::NewFlow); // no modal shows in the editor mode below
    Access::FlowSelectionMode(app) = false;
    Frames(1);
    EXPECT_EQ(Access::CurrentFlowId(app), "newflow");
    Menu(app, CommandId::NewFlow);
    EXPECT_EQ(Access::CurrentFlowId(app), "newflow-2");
    ASSERT_TRUE(fs::exists(FlowFile("newflow")) && fs::exists(FlowFile("newflow-2")));

    WriteFlow("kept", R"({"name": "Kept", "nodes": [{"id": 1, "type": "Success"}]})");
    EXPECT_EQ(Access::NewFlow(app, "Whatever", "kept").Error(),
              "Cannot create flow: a flow with the ID 'kept' already exists");
    EXPECT_EQ(Access::CurrentFlowId(app), "newflow-2");
    EXPECT_EQ(ReadFlow("kept")->nodes.size(), 1u);
    EXPECT_TRUE(Logged("a flow with the ID 'kept' already exists"));
}

TEST_F(FlowCommandsTest, SavingWritesTheDirectoryTheFlowCameFromAndSaveAsMovesIt)
{
    WriteFlow("daily", R"({"name": "Daily Report"})");
    WriteFlow("taken", R"({"name": "Taken"})");
    VeskApp& app = StartEditor();
    Open(app, "daily");
    Access::CreateNode(app, "Success", 10.0f, 20.0f);
    EXPECT_TRUE(Access::FlowModified(app));
    Menu(app, CommandId::SaveFlow);
    EXPECT_FALSE(Access::FlowModified(app));
    EXPECT_EQ(ReadFlow("daily")->nodes.size(), 1u);
    EXPECT_EQ(ReadFlow("daily")->name, "Daily Report");
    EXPECT_FALSE(fs::exists(m_Dir / "flows" / "Daily Report"));

    EXPECT_EQ(Access::SaveFlowAs(app, "taken").Error(),
              "Failed to save flow as: a flow with the ID 'taken' already exists");
    EXPECT_EQ(ReadFlow("taken")->name, "Taken");
    EXPECT_EQ(app.GetCurrentFlow()->name, "Daily Report");

    EXPECT_TRUE(Access::SaveFlowAs(app, "daily-copy"));
    EXPECT_EQ(ReadFlow("daily-copy")->name, "daily-copy");
    EXPECT_EQ(Title(app), "VESK Interface - daily-copy");
    // From now on the flow belongs to its new directory.
    Access::CreateNode(app, "Success", 30.0f, 20.0f);
    Menu(app, CommandId::SaveFlow);
    EXPECT_EQ(ReadFlow("daily-copy")->nodes.size(), 2u);
    EXPECT_EQ(ReadFlow("daily")->nodes.size(), 1u);

    // Deleting the open flow closes it first.
    Access::DeleteFlow(app, "daily-copy");
    EXPECT_EQ(app.GetCurrentFlow(), nullptr);
    EXPECT_FALSE(fs::exists(m_Dir / "flows" / "daily-copy"));
    EXPECT_TRUE(Access::FlowSelectionMode(app));
}

TEST_F(FlowCommandsTest, AnEditorSaveKeepsTheHistoryAHeadlessRunWroteMeanwhile)
{
    VeskInstall install;
    install.WriteFlow("runnable", kRunnableFlow);
    // The application uses the installation's flows directory.
    m_Dir.WriteFile("vesk.ini",
                    "[Paths]\nCacheDirectory = cache\nFlowsDirectory = " + install.FlowsDir().string() + "\n");
    VeskApp& app = Start();
    Frames(2);
    Open(app, "runnable");
    ASSERT_NE(app.GetCurrentFlow(), nullptr);
    Access::CreateNode(app, "Success", 500.0f, 200.0f);

    const ProcessResult run = install.RunHeadless({"--run-flow", "runnable"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_EQ(Flow::LoadFromFile((install.FlowsDir() / "runnable/flow.json").string(), false)->executionHistory.size(),
              1u);

    Menu(app, CommandId::SaveFlow);
    const std::unique_ptr<Flow> saved = Flow::LoadFromFile((install.FlowsDir() / "runnable/flow.json").string(), false);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->nodes.size(), 4u) << "the editor's nodes";
    ASSERT_EQ(saved->executionHistory.size(), 1u) << "the headless run's entry";
    EXPECT_EQ(saved->executionHistory[0].triggerType, "TriggerFlow");
    EXPECT_TRUE(saved->executionHistory[0].success);
    EXPECT_EQ(app.GetCurrentFlow()->executionHistory.size(), 1u);

    // Saved again without another run, nothing is doubled.
    Menu(app, CommandId::SaveFlow);
    EXPECT_EQ(Flow::LoadFromFile((install.FlowsDir() / "runnable/flow.json").string(), false)->executionHistory.size(),
              1u);
}

TEST_F(FlowCommandsTest, YesToSavingOnExitKeepsTheFlowOpenWhenTheSaveFails)
{
    WriteFlow("doomed", R"({"name": "doomed"})");
    VeskApp& app = StartEditor();
    Open(app, "doomed");
    Frames(2);
    Access::CreateNode(app, "Success", 10.0f, 20.0f);
    // The flow's directory becomes a plain file: nothing can be saved into it.
    fs::remove_all(m_Dir / "flows" / "doomed");
    m_Dir.WriteFile("flows/doomed", "not a directory");

    Access::Post(app, CommandId::ExitFlow);
    Frames(2);
    ASSERT_TRUE(Access::SaveChangesShown(app));
    const std::string title = "Save changes to \"doomed\" before closing it?";
    Activate(title.c_str(), "Yes");
    EXPECT_NE(app.GetCurrentFlow(), nullptr);
    EXPECT_TRUE(Access::FlowModified(app));
    EXPECT_TRUE(Access::SaveChangesShown(app));
    EXPECT_NE(Access::SaveChangesError(app).find("Failed to save flow: "), std::string::npos);

    Activate(title.c_str(), "No");
    EXPECT_EQ(app.GetCurrentFlow(), nullptr);
    EXPECT_FALSE(Access::SaveChangesShown(app));
    EXPECT_TRUE(Access::FlowSelectionMode(app));
}

TEST_F(FlowCommandsTest, TheTriggerButtonRunsTheFlowAndItsRecordAppears)
{
    WriteFlow("runnable", kRunnableFlow);
    VeskApp& app = StartEditor();
    Open(app, "runnable");
    Frames(3);
    ASSERT_EQ(RecordCount("runnable"), 0u);

    // The button lies inside the ButtonEvent node: press down the node's middle until it runs.
    const NodeEditor::NodeState& node = NodeEditorViewTestAccess::Context(Access::View(app))->nodes.at(2);
    const float x = (node.rectMin.x + node.rectMax.x) / 2;
    for (float y = node.rectMin.y + 4.0f;
         y < node.rectMax.y && !Logged("Node execution requested from button trigger: node 2"); y += 6.0f)
    {
        MouseTo(ImVec2(x, y));
        MouseButton(true);
        MouseButton(false);
    }
    // The run goes on the run host's worker; the frames go on meanwhile.
    FramesUntil([&] { return app.GetRunHost()->StartedRunsInProgress() == 0; });
    EXPECT_EQ(RecordCount("runnable"), 1u);
    EXPECT_TRUE(Logged("Node execution requested from button trigger: node 2"));
    EXPECT_TRUE(Logged("Flow execution completed: Runnable"));
    const std::unique_ptr<Flow> saved = ReadFlow("runnable");
    ASSERT_EQ(saved->executionHistory.size(), 1u);
    EXPECT_EQ(saved->executionHistory[0].triggerType, "ButtonEvent");
    EXPECT_EQ(app.GetCurrentFlow()->executionHistory.size(), 1u);
}

TEST_F(FlowCommandsTest, ADroppedNodeTakesTheIdAfterTheLargest)
{
    WriteFlow("ids", R"({"name": "ids", "nextNodeId": 2, "nodes": [
        {"id": 1, "type": "Success"}, {"id": 5, "type": "Success"}, {"id": 3, "type": "Success"}]})");
    VeskApp& app = StartEditor();
    Open(app, "ids");
    Access::CreateNode(app, "Failure", 7.5f, -2.0f);
    const Flow& flow = *app.GetCurrentFlow();
    ASSERT_EQ(flow.nodes.size(), 4u);
    EXPECT_EQ(flow.nodes.back().id, 6);
    EXPECT_EQ(flow.nodes.back().type, "Failure");
    EXPECT_EQ(flow.nodes.back().x, 7.5f);
    EXPECT_TRUE(flow.nodes.back().properties.empty());
}
// A Trigger button run goes to a worker: the window keeps drawing frames while the flow runs, its
// Trigger buttons wait for it, and the outcome line follows the run's real result.
TEST_F(FlowCommandsTest, ATriggerButtonRunLeavesTheWindowDrawing)
{
    WriteFlow("slow", R"({
        "name": "slow",
        "nodes": [
            {"id": 1, "type": "ButtonEvent", "position": {"x": 40, "y": 60}},
            {"id": 2, "type": "Commandline", "position": {"x": 400, "y": 60},
             "properties": {"Command": "sleep 3"}},
            {"id": 3, "type": "SessionStateSet", "position": {"x": 800, "y": 60}}
        ],
        "links": [
            {"id": 1, "fromNode": 1, "fromPin": "exec_out_Trigger", "toNode": 2, "toPin": "exec_in_In"},
            {"id": 2, "fromNode": 2, "fromPin": "exec_out_Continue", "toNode": 3, "toPin": "exec_in_In"}
        ]
    })");
    VeskApp& app = StartEditor();
    Open(app, "slow");
    Frames(3);

    Access::TriggerButton(app, 1);
    Frames(2);
    EXPECT_EQ(app.GetRunHost()->StartedRunsInProgress(), 1u);
    EXPECT_TRUE(Access::View(app).m_ButtonRunInProgress);
    EXPECT_TRUE(ReadFlow("slow")->executionHistory.empty()); // the run has not ended
    FramesUntil([&] { return app.GetRunHost()->StartedRunsInProgress() == 0; });
    Frames(1);
    EXPECT_FALSE(Access::View(app).m_ButtonRunInProgress);
    EXPECT_EQ(RecordCount("slow"), 1u);
    // The SessionStateSet node failed (no key), so the run did not complete successfully.
    EXPECT_TRUE(Logged("Flow execution failed: slow (SessionStateSet: Key is required)"));
    EXPECT_FALSE(Logged("Flow execution completed: slow"));
}

TEST_F(FlowCommandsTest, AFlowsOwnNodeTypesLeaveThePaletteWhenItCloses)
{
    WriteFlow("own", R"({"name": "own"})");
    m_Dir.WriteFile("flows/own/nodes/greeting.json",
                    R"({"type": "OwnGreeting", "name": "Own Greeting", "category": "Own Types"})");
    WriteFlow("other", R"({"name": "other"})");
    VeskApp& app = StartEditor();
    const NodeRegistry& registry = *app.GetNodeRegistry();

    Open(app, "own");
    EXPECT_NE(registry.GetNodeDefinition("OwnGreeting"), nullptr);
    Open(app, "other");
    EXPECT_EQ(registry.GetNodeDefinition("OwnGreeting"), nullptr) << "another flow does not offer it";
    EXPECT_TRUE(registry.GetNodeDefinitionsByCategory("Own Types").empty());

    Open(app, "own");
    EXPECT_NE(registry.GetNodeDefinition("OwnGreeting"), nullptr);
    Menu(app, CommandId::ExitFlow);
    EXPECT_EQ(app.GetCurrentFlow(), nullptr);
    EXPECT_EQ(registry.GetNodeDefinition("OwnGreeting"), nullptr);
}
} // namespace

namespace
{
// A flow that would not run as drawn opens for the user to mend it: the link to a node it does not
// hold is dropped (the flow counts as changed, so saving makes it stick), the node of an unknown
// type stays for the user to delete, and the log panel's lines say both.
TEST_F(FlowCommandsTest, ABrokenFlowOpensWithWhatWasDroppedLogged)
{
    WriteFlow("broken", R"({
        "name": "broken",
        "nodes": [
            {"id": 1, "type": "TriggerFlow", "position": {"x": 0, "y": 0}},
            {"id": 2, "type": "Sucess", "position": {"x": 200, "y": 0}}
        ],
        "links": [
            {"id": 1, "fromNode": 1, "fromPin": "exec_out_Trigger", "toNode": 2, "toPin": "exec_in_In"},
            {"id": 2, "fromNode": 1, "fromPin": "exec_out_Trigger", "toNode": 9, "toPin": "exec_in_In"}
        ]
    })");
    VeskApp& app = StartEditor();
    Open(app, "broken");
    ASSERT_EQ(Access::CurrentFlowId(app), "broken");
    std::shared_ptr<Flow> flow = app.GetOpenFlow();
    ASSERT_EQ(flow->links.size(), 1u);
    EXPECT_EQ(flow->links[0].id, 1);
    EXPECT_EQ(flow->nodes.size(), 2u);
    EXPECT_TRUE(Access::FlowModified(app));
    EXPECT_TRUE(Logged("Flow broken: dropped a link that cannot be drawn: link 2 names node 9, which the flow does "
                       "not hold"));
    EXPECT_TRUE(Logged("Flow broken: node 2 has the unknown type 'Sucess'; it cannot run until the node is deleted "
                       "or its type is defined"));

    // Mended: the unknown node deleted and saved, the flow runs headless.
    flow->RemoveNode(2);
    Menu(app, CommandId::SaveFlow);
    const std::unique_ptr<Flow> saved = ReadFlow("broken");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->nodes.size(), 1u);
    EXPECT_TRUE(saved->links.empty());
}

// Saving, renaming or exporting while a run holds the flow: the frame returns at once and the
// window goes on taking input, says the flow will be saved when the run ends, and the file is
// written once it has. The run's step waits for a file the test writes, so nothing rests on timing.
class SaveDuringARunTest : public FlowCommandsTest
{
protected:
    void SetUp() override
    {
        FlowCommandsTest::SetUp();
        m_Release = m_Dir / "release";
        WriteFlow("long", R"({
            "name": "long",
            "nodes": [
                {"id": 1, "type": "ButtonEvent", "position": {"x": 40, "y": 60}},
                {"id": 2, "type": "Commandline", "position": {"x": 400, "y": 60},
                 "properties": {"Command": "sh -c 'while [ ! -e )" +
                                               m_Release.string() + R"( ]; do sleep 0.05; done'"}}
            ],
            "links": [{"id": 1, "fromNode": 1, "fromPin": "exec_out_Trigger", "toNode": 2, "toPin": "exec_in_In"}]
        })");
    }
    void TearDown() override
    {
        Release();
        if (m_Safety.joinable())
            m_Safety.join();
        FlowCommandsTest::TearDown();
    }

    // Opens the flow, adds a node, starts the run and waits until it holds the flow.
    VeskApp& StartLongRun()
    {
        VeskApp& app = StartEditor();
        Open(app, "long");
        Frames(2);
        Access::TriggerButton(app, 1);
        EXPECT_TRUE(FramesUntil([&] { return RunHoldsFlow(app); }));
        // Should the save wait for the run, as it once did, the run still ends, and the test fails
        // instead of hanging.
        m_Safety = std::thread([this] {
            for (int i = 0; i < 600 && !fs::exists(m_Release); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Release();
        });
        Access::CreateNode(app, "Success", 10.0f, 20.0f);
        EXPECT_EQ(Access::View(app).PendingEdits(), 1u) << "the run holds the flow: the edit waits";
        return app;
    }

    static bool RunHoldsFlow(VeskApp& app)
    {
        std::unique_lock<std::recursive_mutex> lock(app.GetCurrentFlow()->lock.Mutex(), std::try_to_lock);
        return !lock.owns_lock();
    }

    void Release() { m_Dir.WriteFile("release", "1"); }

    // Still during the run: the frames went on and the file is as it was.
    void ExpectWaitingForTheRun(VeskApp& app, const std::string& id)
    {
        EXPECT_TRUE(RunHoldsFlow(app)) << "the frame waited for the run";
        EXPECT_EQ(ReadFlow(id) ? ReadFlow(id)->nodes.size() : 0u, id == "long" ? 2u : 0u);
        EXPECT_EQ(Access::Bar(app).m_Status, "Will be saved when the run ends");
    }

    // Once the run has ended the flow is saved, the new node with it, beside the run's history.
    void ExpectSavedAfterTheRun(VeskApp& app, const std::string& id)
    {
        Release();
        ASSERT_TRUE(FramesUntil([&] {
            const std::unique_ptr<Flow> saved = ReadFlow(id);
            return app.GetRunHost()->StartedRunsInProgress() == 0 && saved && saved->nodes.size() == 3;
        }));
        const std::unique_ptr<Flow> saved = ReadFlow(id);
        EXPECT_EQ(saved->executionHistory.size(), 1u) << "the run's history is kept";
        // A run that lets go of the flow while the canvas is drawn has its waiting save made there,
        // after the status line was set: the line shows it from the next frame.
        EXPECT_TRUE(FramesUntil([&] { return Access::Bar(app).m_Status.empty(); }));
    }

    fs::path m_Release;
    std::thread m_Safety;
};

TEST_F(SaveDuringARunTest, CtrlSDuringARunSavesWhenTheRunEndsAndTheWindowGoesOn)
{
    VeskApp& app = StartLongRun();
    Chord(SDLK_S, SDL_SCANCODE_S, SDL_KMOD_LCTRL);
    ASSERT_TRUE(Logged("Save flow requested from menu"));
    ExpectWaitingForTheRun(app, "long");
    EXPECT_TRUE(Access::FlowModified(app));

    // The window takes input meanwhile: Ctrl+Shift+S opens Save As.
    Chord(SDLK_S, SDL_SCANCODE_S, static_cast<SDL_Keymod>(SDL_KMOD_LCTRL | SDL_KMOD_LSHIFT));
    EXPECT_TRUE(Access::SaveAsShown(app));

    ExpectSavedAfterTheRun(app, "long");
    EXPECT_FALSE(Access::FlowModified(app));
}

TEST_F(SaveDuringARunTest, YesToSavingBeforeClosingClosesOnceTheRunEndedAndTheFlowIsSaved)
{
    VeskApp& app = StartLongRun();
    Access::Post(app, CommandId::ExitFlow);
    Frames(2);
    ASSERT_TRUE(Access::SaveChangesShown(app));
    Activate("Save changes to \"long\" before closing it?", "Yes");
    ExpectWaitingForTheRun(app, "long");
    EXPECT_NE(app.GetCurrentFlow(), nullptr) << "the flow stays open until it is saved";

    ExpectSavedAfterTheRun(app, "long");
    Frames(2);
    EXPECT_EQ(app.GetCurrentFlow(), nullptr);
}

TEST_F(SaveDuringARunTest, SaveAsAndFlowSettingsDuringARunTakeEffectWhenTheRunEnds)
{
    VeskApp& app = StartLongRun();
    Access::Post(app, CommandId::FlowSettings);
    Frames(2);
    ASSERT_TRUE(Access::FlowSettingsShown(app));
    std::snprintf(Access::FlowSettingsName(app), 64, "%s", "Renamed");
    Activate("Flow Settings##FlowSettingsDialog", "OK");
    EXPECT_FALSE(Access::FlowSettingsShown(app));
    EXPECT_EQ(app.GetCurrentFlow()->name, "long") << "the name waits for the run like any edit";

    EXPECT_TRUE(Access::SaveFlowAs(app, "copy")) << "a save that waits for the run is no failure";
    Frames(2);
    ExpectWaitingForTheRun(app, "copy");
    EXPECT_EQ(Access::CurrentFlowId(app), "long");

    ExpectSavedAfterTheRun(app, "copy");
    EXPECT_EQ(Access::CurrentFlowId(app), "copy");
    EXPECT_EQ(ReadFlow("copy")->name, "copy");
    EXPECT_EQ(ReadFlow("long")->nodes.size(), 2u);
}
} // namespace
