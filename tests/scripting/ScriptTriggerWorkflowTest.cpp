/*
 * Checks triggerWorkflow, with which a script in one flow runs another flow and learns how it
 * ended. DefineNodes registers small script-backed node types and SaveChild writes flows to disk,
 * where the nested run finds them by id; a parent flow is then run in memory and its node
 * properties or the files written are inspected. A flow that runs and fails, or cannot be loaded,
 * answers false with an error, while a malformed id raises a script error. One test repeats the
 * path through the real program in headless mode.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "scripting/ScriptWorld.h"
#include "support/LogCapture.h"
#include "support/VeskInstall.h"
#include "support/engine/RunSucceeded.h"

namespace fs = std::filesystem;

namespace
{
// Script-backed node types shared by the tests: Start runs the flow named by its input and
// reports what triggerWorkflow answered (the boolean and the error beside it) and that its own
// inputs survived the nested run; Mark writes a file into its flow's directory; Crash fails (a flow
// ending at a Failed node fails too).
void DefineNodes(ScriptWorld& world)
{
    world.DefineScriptNode("Start", {"Target"}, {"Answer", "Error", "Kept"},
                           "local ok, err = triggerWorkflow(inputs.Target)\n"
                           "outputs.Answer = tostring(ok)\n"
                           "outputs.Error = tostring(err)\n"
                           "outputs.Kept = inputs.Target");
    world.DefineScriptNode("Mark", {"Text"}, {}, "FlowFile.write('mark.txt', inputs.Text)");
    world.DefineScriptNode("Crash", {}, {}, "error('the child broke')");
    // Turning the false answer into an error makes this flow fail as well, so a failure deep in a
    // chain of nested runs travels out to the first one.
    world.DefineScriptNode("StartOrFail", {"Target"}, {},
                           "if not triggerWorkflow(inputs.Target) then error('the nested run failed') end");
}

// A flow saved as <flows>/<id>/flow.json, from a ButtonEvent through one script node.
void SaveChild(ScriptWorld& world, const std::string& id, const std::string& type)
{
    Flow& child = world.NewFlow(id);
    world.AddNode(child, 1, "ButtonEvent");
    // Text is set for every type, though of the script nodes defined above only Mark reads it.
    world.AddNode(child, 2, type, {{"Text", "written by " + id}});
    world.Exec(child, 1, "Trigger", 2);
    // triggerWorkflow loads the flow from its file, so a child that existed only in memory would
    // not be found.
    ASSERT_TRUE(Flow::SaveToFile(&child, child.file));
}
} // namespace

TEST(ScriptTriggerWorkflow, RunsTheNamedFlowAsANestedRunAndReturnsItsOutcome)
{
    struct Case
    {
        std::string target;
        std::string answer;
        std::string error; // what the error beside the answer holds
    };
    // The cases separate four endings: success, a script error passed on with its own text, a
    // Failed node that gives the general "Workflow failed", and a flow that cannot be loaded. On
    // success the error is nil, which the Start script turns into the text "nil".
    const Case cases[] = {
        {"good-child", "true", "nil"},
        {"broken-child", "false", "the child broke"},
        {"failing-child", "false", "Workflow failed"},
        {"no-such-flow", "false", "Failed to load flow file: "},
    };
    ScriptWorld world;
    DefineNodes(world);
    SaveChild(world, "good-child", "Mark");
    SaveChild(world, "broken-child", "Crash");
    SaveChild(world, "failing-child", "Failed");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        // The target becomes part of the parent's id, so every case has a flow of its own in the
        // shared world.
        Flow& parent = world.NewFlow("parent-" + c.target);
        world.AddNode(parent, 1, "TriggerFlow");
        world.AddNode(parent, 2, "Start", {{"Target", c.target}});
        world.Exec(parent, 1, "Trigger", 2);
        // What the script was told is the answer; the parent's own outcome is not under test.
        static_cast<void>(world.Run(parent, 1));
        // A script node's outputs are stored in its properties during the run, which is where the
        // answers are read.
        EXPECT_EQ(parent.FindNode(2)->properties["Answer"], c.answer);
        const std::string error = parent.FindNode(2)->properties["Error"];
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(parent.FindNode(2)->properties["Kept"], c.target);
    }
    // The mark lies in the child's directory, so FlowFile inside a nested run works in the nested
    // flow's directory and not in the parent's.
    EXPECT_EQ(ReadFileText(fs::path(world.FlowsDir()) / "good-child" / "mark.txt"), "written by good-child");
}

TEST(ScriptTriggerWorkflow, RefusesAFlowIdThatIsNotOnePlainDirectoryName)
{
    ScriptWorld world;
    // A flow really exists at a/b, so refusing "a/b" shows that the form of the id is checked and
    // not just whether a file is there.
    world.dir.WriteFile("flows/a/b/flow.json", "{}");
    for (const char* id : {"", ".", "..", "../outside", "a/b", "/etc"})
    {
        SCOPED_TRACE(id);
        const std::string error = world.ScriptError("triggerWorkflow(inputs.id)", {{"id", id}});
        EXPECT_NE(error.find("a flow id must be a single directory name"), std::string::npos) << error;
    }
}

TEST(ScriptTriggerWorkflow, AFlowThatStartsItselfStopsAtTheNestingLimit)
{
    ScriptWorld world;
    DefineNodes(world);
    Flow& loop = world.NewFlow("loop");
    world.AddNode(loop, 1, "ButtonEvent");
    // The target is the id the flow is saved under, so every level loads the same file and starts
    // another level until the limit stops it.
    world.AddNode(loop, 2, "StartOrFail", {{"Target", "loop"}});
    world.Exec(loop, 1, "Trigger", 2);
    ASSERT_TRUE(Flow::SaveToFile(&loop, loop.file));
    LogCapture log;
    const RunOutcome outcome = world.Run(loop, 1);
    EXPECT_FALSE(outcome);
    // The outermost run reports only its own script's error, because that script sees just a false
    // answer. The reason, the limit of 32, is looked for in the log instead.
    EXPECT_NE(outcome.error.find("the nested run failed"), std::string::npos);
    EXPECT_NE(log.Text().find("Nested flow runs exceed the limit of 32"), std::string::npos);
}

TEST(ScriptTriggerWorkflow, WorksFromAScriptNodeInAHeadlessRunOfTheProgram)
{
    VeskInstall install;
    const fs::path flows = install.FlowsDir();
    const auto write = [&](const std::string& relative, const std::string& text) {
        // An output stream does not create missing directories. The temporary stream on the next
        // line closes at the end of its statement, so the text is on disk before the program
        // starts.
        fs::create_directories((flows / relative).parent_path());
        std::ofstream(flows / relative) << text;
    };
    // These types lie in a nodes directory directly under the flows directory, so both flows can
    // use them: the parent needs Start and the child needs Mark.
    write("nodes/Start.yaml",
          "type: Start\nname: Start\ncategory: Scripts\nscript: start.lua\n"
          "executionInputs:\n  - name: In\nexecutionOutputs:\n  - name: Out\n"
          "inputs:\n  - name: Target\n    type: string\noutputs:\n  - name: Answer\n    type: string\n");
    // The error makes the parent fail when the child does, so the exit code checked below covers
    // the nested run too.
    write("nodes/start.lua", "outputs.Answer = tostring(triggerWorkflow(inputs.Target))\n"
                             "if outputs.Answer ~= 'true' then error('the child failed') end");
    write("nodes/Mark.yaml", "type: Mark\nname: Mark\ncategory: Scripts\nscript: mark.lua\n"
                             "executionInputs:\n  - name: In\nexecutionOutputs:\n  - name: Out\n");
    write("nodes/mark.lua", "FlowFile.write('mark.txt', 'child ran: ' .. Math.add(20, 22))");

    const auto flow = [](const std::string& name, const std::vector<nlohmann::json>& nodes,
                         const std::vector<std::pair<int, int>>& chain) {
        nlohmann::json links = nlohmann::json::array();
        // The first link leaves the event node's "Trigger" pin and the later ones leave "Out", so
        // the chain must begin at the event node. {{1, 2}, {2, 3}} gives link 1 from
        // exec_out_Trigger of node 1 to node 2, and link 2 from exec_out_Out of node 2 to node 3.
        for (size_t i = 0; i < chain.size(); ++i)
            links.push_back({{"id", i + 1},
                             {"fromNode", chain[i].first},
                             {"fromPin", "exec_out_" + std::string(i == 0 ? "Trigger" : "Out")},
                             {"toNode", chain[i].second},
                             {"toPin", "exec_in_In"}});
        return nlohmann::json{{"name", name}, {"nodes", nodes}, {"links", links}}.dump(2);
    };
    install.WriteFlow("child",
                      flow("child", {{{"id", 1}, {"type", "ButtonEvent"}}, {{"id", 2}, {"type", "Mark"}}}, {{1, 2}}));
    install.WriteFlow("parent", flow("parent",
                                     {{{"id", 1}, {"type", "TriggerFlow"}},
                                      {{"id", 2}, {"type", "Start"}, {"properties", {{"Target", "child"}}}},
                                      {{"id", 3}, {"type", "Success"}}},
                                     {{1, 2}, {2, 3}}));

    const ProcessResult run = install.RunHeadless({"--output", "json", "--run-flow", "parent"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Standard output must be JSON and nothing else, or the parse throws. A missing "success"
    // member counts as false.
    EXPECT_EQ(nlohmann::json::parse(run.out).value("success", false), true) << run.out;
    // The 42 comes from Math.add in the child's script, which shows that node functions are
    // available in a nested run as well.
    EXPECT_EQ(ReadFileText(flows / "child" / "mark.txt"), "child ran: 42");
}

// The named flow runs with the node types of its own nodes directory, which no other flow sees.
TEST(ScriptTriggerWorkflow, TheNamedFlowHasTheNodeTypesOfItsOwnNodesDirectory)
{
    ScriptWorld world;
    DefineNodes(world);
    // The type is defined inside the child's own directory, unlike the types from DefineNodes that
    // the parent uses.
    world.dir.WriteFile("flows/own-child/nodes/OwnMark.yaml",
                        "type: OwnMark\nname: OwnMark\ncategory: Scripts\nscript: own_mark.lua\n"
                        "executionInputs:\n  - name: In\nexecutionOutputs:\n  - name: Out\n");
    world.dir.WriteFile("flows/own-child/nodes/own_mark.lua", "FlowFile.write('mark.txt', 'own type ran')");
    SaveChild(world, "own-child", "OwnMark");

    Flow& parent = world.NewFlow("parent");
    world.AddNode(parent, 1, "TriggerFlow");
    world.AddNode(parent, 2, "Start", {{"Target", "own-child"}});
    world.Exec(parent, 1, "Trigger", 2);
    EXPECT_TRUE(Succeeded(world.Run(parent, 1)));
    EXPECT_EQ(parent.FindNode(2)->properties["Answer"], "true");
    EXPECT_EQ(ReadFileText(fs::path(world.FlowsDir()) / "own-child" / "mark.txt"), "own type ran");
    // The lookup comes after the nested run, so it shows that loading the child's type did not add
    // it to the registry the parent uses.
    EXPECT_EQ(world.registry.GetNodeDefinition("OwnMark"), nullptr);
}
