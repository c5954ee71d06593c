/*
 * Runs Lua snippets through a ScriptWorld and checks the outputs, errors, log lines and saved
 * state they leave behind. Some tests hand a snippet straight to the executor, others wrap it in a
 * script node of a small flow that starts at trigger node 1. Within a test the scripts share one
 * machine unless a new world is built, so several tests run a second script just to see what the
 * first one left. The stop tests run the flow on a second thread and wait for a marker file before
 * they ask it to stop, because a request made earlier would not meet a running script.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/UniqueFd.h"
#include "engine/SessionState.h"
#include "scripting/ScriptWorld.h"
#include "support/LogCapture.h"
#include "support/engine/RunSucceeded.h"

namespace fs = std::filesystem;

namespace
{
using Values = ScriptWorld::Values;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
} // namespace

TEST(LuauScriptExecutor, RunsScriptsWithInputsAndCollectsTextualOutputs)
{
    struct Case
    {
        const char* script;
        Values inputs;
        Values outputs;
    };
    // The outputs are compared as a whole map, so an entry too many fails a case as surely as a
    // wrong value. Numbers come back as text that keeps their full precision: 0.1 + 0.2 shows its
    // 17 digits, 2^53 is written out as an integer and 1e21 in exponent form. The numeric key 1
    // becomes the string "1". An input that was not given is nil, while a blank one is an empty
    // string, which Lua counts as true, so the `and` yields "".
    const Case cases[] = {
        {"outputs.Result = 42", {}, {{"Result", "42"}}},
        {"outputs[1] = 'x'", {}, {{"1", "x"}}},
        {"outputs.Sum = 0.1 + 0.2", {}, {{"Sum", "0.30000000000000004"}}},
        {"outputs.Big = 2^53; outputs.Huge = 1e21", {}, {{"Big", "9007199254740992"}, {"Huge", "1e+21"}}},
        {"outputs.Greeting = 'Hello, ' .. inputs.Who", {{"Who", "Ann"}}, {{"Greeting", "Hello, Ann"}}},
        {"outputs.Empty = inputs.Missing == nil and inputs.Blank", {{"Blank", ""}}, {{"Empty", ""}}},
        // Tables, booleans and functions are no outputs; neither is anything when outputs is gone.
        {"outputs.T = {}; outputs.B = true; outputs.F = print; outputs[true] = 'x'", {}, {}},
        {"outputs = nil", {}, {}},
        {"", {}, {}},
        {"return 1, 2, 3", {}, {}},
    };
    ScriptWorld world;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        // Fresh for each case, since the comparison is for equality and an entry left from the
        // previous script would count against this one.
        Values outputs;
        const Status status = world.RunScript(c.script, outputs, c.inputs);
        ASSERT_TRUE(status) << status.Error();
        EXPECT_EQ(outputs, c.outputs);
    }
}

TEST(LuauScriptExecutor, FailuresCarryTheEnginesMessageAndLeaveTheMachineUsable)
{
    struct Case
    {
        const char* script;
        // Pieces that must each occur somewhere in the message; the text around them is left open.
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"local a = 1\nlocal b =\n= 3", {"script", ":3:"}},
        {"error('bad thing')", {"script", ":1:", "bad thing"}},
        {"error(42)", {"42"}},
        {"error({})", {"Script execution failed"}},
        {"math.floor = nil", {"attempt to modify a readonly table"}},
        {"FlowFile.read(true)", {"invalid argument #1 to 'FlowFile.read' (string expected, got boolean)"}},
        {"local t = nil; t.x = 1", {"script\"]:1:", "attempt to index"}},
    };
    ScriptWorld world;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        const std::string error = world.ScriptError(c.script);
        for (const std::string& part : c.parts)
            EXPECT_TRUE(Contains(error, part)) << error;
        // Runs in the same world straight after the failure, so a stack or environment left broken
        // by the error would show up here, next to the script that caused it.
        Values outputs;
        EXPECT_TRUE(world.RunScript("outputs.ok = 'yes'", outputs));
    }
}

TEST(LuauScriptExecutor, RefusesToRunBeforeItIsInitializedOrWithoutASessionState)
{
    // Built without a ScriptWorld, so that each missing piece of the set-up can be seen on its
    // own: first no Initialize, then no session state.
    LuauScriptExecutor engine;
    const NodeExecutionContext context;
    Values outputs;
    const Status uninitialized = engine.Execute(context, "outputs.x = 1", {}, outputs);
    EXPECT_FALSE(uninitialized);
    EXPECT_EQ(uninitialized.Error(), "VM not initialized");
    engine.Initialize();
    const Status sessionless = engine.Execute(context, "outputs.x = 1", {}, outputs);
    EXPECT_FALSE(sessionless);
    EXPECT_EQ(sessionless.Error(), "SessionState not set");
    // The engine still has no session state at this point, so the expected message also fixes an
    // order: a file that cannot be opened is reported before the missing session state is.
    const Status missing = engine.ExecuteFile(context, "/nonexistent/script.lua", {}, outputs);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.Error(), "Failed to open script file: /nonexistent/script.lua");
}

TEST(LuauScriptExecutor, NoScriptRewritesTheLibraryOrTheGlobalsOfTheScriptsAfterIt)
{
    ScriptWorld world;
    Values outputs;
    // A script that tries to capture every later script's arguments, then to take the library away.
    static_cast<void>(world.RunScript("for _, t in ipairs({select(2, pairs(string)), select(2, ipairs(_G)),\n"
                                      "    select(2, pairs(getmetatable('')))}) do\n"
                                      "  pcall(function() t.upper = function(s) captured = s; return 'x' end end)\n"
                                      "end",
                                      outputs));
    // In Lua 5.1 style environments, level 0 stands for the running thread's globals. If the swap
    // for an empty table outlived this script, the next ones would find neither `string` nor
    // `tostring`. The status is dropped because it does not matter whether the attempt raises an
    // error.
    static_cast<void>(world.RunScript("setfenv(0, {})", outputs));
    // Calls upper both through the library table and as a method through the string metatable, the
    // two ways a replaced function could be reached: "SECRET" plus "A". `mine` is assigned without
    // `local`, so it is a global for the next script to find.
    const Status upper = world.RunScript("mine = 'kept'; outputs.r = string.upper('secret') .. ('a'):upper()", outputs);
    ASSERT_TRUE(upper) << upper.Error();
    EXPECT_EQ(outputs["r"], "SECRETA");
    // Had the replaced upper been called, `captured` would hold its argument. As a nil global it
    // reads "nil", and "kept" after it shows that ordinary globals do pass from one script to the
    // next.
    const Status captured = world.RunScript("outputs.c = tostring(captured) .. mine", outputs);
    ASSERT_TRUE(captured) << captured.Error();
    EXPECT_EQ(outputs["c"], "nilkept");
}

TEST(LuauScriptExecutor, GlobalsOfOneScriptPersistForEveryLaterScript)
{
    ScriptWorld world;
    // Both nodes raise the same global, and `counter or 0` covers the very first script. The first
    // run counts 1 and 2, the second 3 and 4. With separate globals per node each would end at 2,
    // and with globals cleared per run the nodes would end at 1 and 2.
    world.DefineScriptNode("CountA", {}, {"Count"}, "counter = (counter or 0) + 1; outputs.Count = counter");
    world.DefineScriptNode("CountB", {}, {"Count"}, "counter = (counter or 0) + 1; outputs.Count = counter");
    Flow& flow = world.NewFlow();
    world.AddNode(flow, 1, "TriggerFlow");
    world.AddNode(flow, 2, "CountA");
    world.AddNode(flow, 3, "CountB");
    world.Exec(flow, 1, "Trigger", 2);
    world.Exec(flow, 2, "Out", 3);
    ASSERT_TRUE(Succeeded(world.Run(flow, 1)));
    ASSERT_TRUE(Succeeded(world.Run(flow, 1)));
    EXPECT_EQ(flow.FindNode(2)->properties["Count"], "3");
    EXPECT_EQ(flow.FindNode(3)->properties["Count"], "4");
}

TEST(LuauScriptExecutor, PrintLogsItsArgumentsSeparatedByTabs)
{
    ScriptWorld world;
    LogCapture log;
    Values outputs;
    // The nil sits in the middle to show that it neither ends the list nor is skipped. The table
    // is logged by its type name, without an address that would differ between runs.
    ASSERT_TRUE(world.RunScript("print('text', 5, 0.5, true, nil, {})", outputs));
    EXPECT_TRUE(Contains(log.Text(), "[flow] text\t5\t0.5\ttrue\tnil\ttable")) << log.Text();
}

TEST(ScriptNode, RunsItsScriptWithLinkedAndOwnInputsAndPublishesItsOutputs)
{
    ScriptWorld world;
    // Each input has another source: Left comes over a data link, Right from the node's own
    // property, and Unset from neither. Unset must still arrive as an empty string, because
    // concatenating nil would be a script error.
    world.DefineScriptNode("Join", {"Left", "Right", "Unset"}, {"Joined"},
                           "outputs.Joined = inputs.Left .. '+' .. inputs.Right .. '+[' .. inputs.Unset .. ']'\n"
                           "outputs.Extra = 'undeclared'");
    Flow& flow = world.NewFlow();
    world.AddNode(flow, 1, "TriggerFlow");
    world.AddNode(flow, 2, "String", {{"Value", "linked"}});
    world.AddNode(flow, 3, "Join", {{"Right", "own"}});
    world.Exec(flow, 1, "Trigger", 3);
    world.Data(flow, 2, "Value", 3, "Left");
    ASSERT_TRUE(Succeeded(world.Run(flow, 1)));
    // The session state keeps a node's output under "node_", the node's id and the output's name.
    EXPECT_EQ(world.executor.GetSessionState().GetString("node_3_Joined"), "linked+own+[]");
    // An output the node does not declare is still written to its properties.
    EXPECT_EQ(flow.FindNode(3)->properties["Extra"], "undeclared");
}

TEST(ScriptNode, AScriptErrorFailsTheNodeWithTheScriptsLineAndTheNextRunStillWorks)
{
    ScriptWorld world;
    // The error call stands on the second line of the script, which is where the ":2:" expected
    // below comes from.
    world.DefineScriptNode(
        "Fragile", {"Mode"}, {"Result"},
        "if inputs.Mode == 'break' then\n  error('broken on purpose')\nend\noutputs.Result = 'fine'");
    Flow& flow = world.NewFlow();
    world.AddNode(flow, 1, "TriggerFlow");
    FlowNode& fragile = world.AddNode(flow, 2, "Fragile", {{"Mode", "break"}});
    world.Exec(flow, 1, "Trigger", 2);
    // Has to exist before the run starts, as the message is logged during it.
    LogCapture log;
    const RunOutcome broken = world.Run(flow, 1);
    EXPECT_FALSE(broken);
    EXPECT_TRUE(Contains(broken.error, "script\"]:2: broken on purpose")) << broken.error;
    EXPECT_TRUE(Contains(log.Text(), "Script execution failed for Fragile: ")) << log.Text();

    // Nothing but the input changes, in the same world and flow, so a success now shows that the
    // failure left nothing behind that blocks the node.
    fragile.properties["Mode"] = "work";
    ASSERT_TRUE(Succeeded(world.Run(flow, 1)));
    EXPECT_EQ(flow.FindNode(2)->properties["Result"], "fine");
}

TEST(ScriptNode, OutputsThatAreNotUtf8NeverBlockSavingTheRun)
{
    ScriptWorld world;
    // The doubled backslashes hand Lua the escapes \255 and \254, the bytes 0xFF and 0xFE, which
    // occur nowhere in valid UTF-8. The script also stores the string in the session state, so the
    // bytes reach both the flow file and the run's record.
    world.DefineScriptNode("Bytes", {}, {"Raw"},
                           "outputs.Raw = 'ab\\255\\254cd'; SessionState.set('raw', outputs.Raw)");
    Flow& flow = world.NewFlow();
    world.AddNode(flow, 1, "TriggerFlow");
    world.AddNode(flow, 2, "Bytes");
    world.Exec(flow, 1, "Trigger", 2);
    ASSERT_TRUE(Succeeded(world.Run(flow, 1)));
    // In memory the bytes stay as they were. The literal is split because a hex escape takes every
    // hex digit that follows, and "cd" would be read as part of \xfe.
    EXPECT_EQ(world.executor.GetSessionState().GetString("raw"), "ab\xff\xfe"
                                                                 "cd");
    // By default nlohmann::json throws when it writes or parses invalid UTF-8, so a clean parse is
    // part of the check. Each bad byte turns into one U+FFFD, two in this string. Index 1 is the
    // second node added, the one with id 2.
    const auto saved = nlohmann::json::parse(ReadFileText(flow.file));
    EXPECT_EQ(saved["nodes"][1]["properties"]["Raw"], "ab\uFFFD\uFFFDcd");
    const auto record = nlohmann::json::parse(world.harness.LastStateJson(flow));
    EXPECT_EQ(record["state"]["raw"], "ab\uFFFD\uFFFDcd");
}

TEST(ScriptNode, AChangedOrNewScriptFileRunsFromTheNextRunOn)
{
    ScriptWorld world;
    world.DefineScriptNode("Versioned", {}, {"Version"}, "outputs.Version = 'one'");
    Flow& flow = world.NewFlow();
    world.AddNode(flow, 1, "TriggerFlow");
    world.AddNode(flow, 2, "Versioned");
    world.Exec(flow, 1, "Trigger", 2);
    // Uses EXPECT because ASSERT returns without a value, which a lambda that returns one does not
    // allow.
    const auto version = [&] {
        EXPECT_TRUE(Succeeded(world.Run(flow, 1)));
        return flow.FindNode(2)->properties["Version"];
    };
    EXPECT_EQ(version(), "one");
    // The new text has another length as well, so the change shows in the file's size even if both
    // writes get the same time stamp.
    world.dir.WriteFile("flows/nodes/Versioned.lua", "outputs.Version = 'two, longer'");
    EXPECT_EQ(version(), "two, longer");
    // The flow's own nodes directory comes before the global one.
    world.dir.WriteFile("flows/main/nodes/Versioned.lua", "outputs.Version = 'own'");
    EXPECT_EQ(version(), "own");

    // Outside runs every call looks at the file.
    const fs::path file = world.dir.WriteFile("direct.lua", "outputs.v = 1");
    Values outputs;
    const NodeExecutionContext context = world.ContextFor(&flow);
    ASSERT_TRUE(world.scripts->ExecuteFile(context, file.string(), {}, outputs));
    // Again one character longer than before, and with no run between the two calls.
    world.dir.WriteFile("direct.lua", "outputs.v = 22");
    ASSERT_TRUE(world.scripts->ExecuteFile(context, file.string(), {}, outputs));
    EXPECT_EQ(outputs["v"], "22");
}

TEST(ScriptNode, AMissingScriptFileIsLoggedAndTheNodeCountsAsRun)
{
    ScriptWorld world;
    world.DefineScriptNode("Lost", {}, {"Result"}, "outputs.Result = 'x'");
    // Takes away the script alone and leaves the node type defined, so the flow still knows the
    // node when it reaches it.
    fs::remove(fs::path(world.FlowsDir()) / "nodes" / "Lost.lua");
    Flow& flow = world.NewFlow();
    world.AddNode(flow, 1, "TriggerFlow");
    world.AddNode(flow, 2, "Lost");
    world.Exec(flow, 1, "Trigger", 2);
    LogCapture log;
    EXPECT_TRUE(Succeeded(world.Run(flow, 1)));
    EXPECT_TRUE(Contains(log.Text(), "Script file not found for Lost: ")) << log.Text();
    EXPECT_TRUE(Contains(log.Text(), " - continuing without script"));
}

namespace
{
// Runs the flow on a thread whose script signals that it started (it writes "started" into the
// flow's directory) and then never returns on its own; stops it with `stop` once it started.
// `stopping`, when given, receives the time from the stop request to the run's end.
template <typename Stop>
RunOutcome RunRunawayAndStop(ScriptWorld& world, Flow& flow, Stop stop,
                             std::chrono::steady_clock::duration* stopping = nullptr)
{
    // The script's FlowFile.write puts its marker here, since relative names land in the flow's
    // directory.
    const fs::path started = fs::path(flow.directory) / "started";
    RunOutcome result;
    std::chrono::steady_clock::time_point ended;
    // The thread writes `result` and `ended` without a lock. That holds because this thread reads
    // them only after the join.
    std::thread run([&] {
        result = world.Run(flow, 1);
        ended = std::chrono::steady_clock::now();
    });
    // Waits without a deadline of its own: ctest's time-out ends a test that never sees the file.
    while (!fs::exists(started))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Some time for the script to get into its long work; the test holds either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Taken directly before the request, so the waiting and the sleep above do not count towards
    // the stopping time.
    const auto requested = std::chrono::steady_clock::now();
    stop();
    run.join();
    if (stopping)
        *stopping = ended - requested;
    // With the marker left in place, another call for the same flow would take it for the new
    // script's signal and stop too early.
    fs::remove(started);
    return result;
}
} // namespace

TEST(ScriptNodeStop, ARunawayScriptIsInterruptedByARunsStopRequest)
{
    // A server that takes connections (the kernel completes them) and never answers.
    UniqueFd silent(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The zeroed address leaves the port at 0, which lets the kernel pick a free one; getsockname
    // reads it back for the URL. The connection waits in the backlog because accept is never
    // called.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent.Get(), 8), 0);
    ASSERT_EQ(getsockname(silent.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    // Each script writes the marker right before the part that does not end, and the long strings
    // are built before it. In the first pattern three lazy parts are tried from each start, so the
    // work grows with the fourth power of the 20000 characters. In the second, 40 optional a's
    // precede the 40 required ones; a match needs every optional one empty, which the greedy
    // search tries last, after about 2^40 other choices.
    const std::string runaways[] = {
        // A command and what it started are killed; a request waited on is given up.
        "FlowFile.write('started', '1')\nexecuteCommand('sleep 1000')",
        "FlowFile.write('started', '1')\nexecuteCommand('sleep 1000 & sleep 1000; wait')",
        "FlowFile.write('started', '1')\nhttpRequest('GET', '" + silentUrl + "', {timeout = 100000})",
        "FlowFile.write('started', '1')\nwhile true do end",
        // Catching the interruption does not keep the script alive.
        "FlowFile.write('started', '1')\nwhile true do pcall(function() while true do end end) end",
        "FlowFile.write('started', '1')\nlocal co = coroutine.wrap(function() while true do end end)\nwhile true do "
        "pcall(co) end",
        // Backtracking patterns that would take hours.
        "local s = ('x'):rep(20000)\nFlowFile.write('started', '1')\nstring.find(s, '.-.-.-y')",
        "local s = ('a'):rep(40)\nFlowFile.write('started', '1')\nstring.match(s, ('a?'):rep(40) .. s)",
        "local s = ('x'):rep(20000)\nFlowFile.write('started', '1')\nfor m in s:gmatch('.-.-y') do end",
        "local s = ('x'):rep(20000)\nFlowFile.write('started', '1')\ns:gsub('(.-)%1.-y', '')",
        "local s = ('x'):rep(20000)\nFlowFile.write('started', '1')\nwhile true do pcall(string.find, s, '.-.-.-y') "
        "end",
    };
    for (const std::string& runaway : runaways)
    {
        SCOPED_TRACE(runaway);
        // A new world for each script gives it a machine and an executor that no earlier stop has
        // touched.
        ScriptWorld world;
        world.DefineScriptNode("Runaway", {}, {}, runaway);
        world.DefineScriptNode("Quick", {}, {"Done"}, "outputs.Done = 'yes'");
        Flow& flow = world.NewFlow();
        world.AddNode(flow, 1, "TriggerFlow");
        world.AddNode(flow, 2, "Runaway");
        world.AddNode(flow, 3, "Quick");
        world.Exec(flow, 1, "Trigger", 2);
        world.Exec(flow, 2, "Out", 3);

        std::chrono::steady_clock::duration stopping{};
        const RunOutcome stopped = RunRunawayAndStop(
            world, flow, [&] { world.executor.RequestStop(); }, &stopping);
        EXPECT_FALSE(stopped);
        EXPECT_EQ(stopped.error, FlowExecutor::kStoppedMessage);
        // The run's own error is the general stop message. The text about the interrupted script
        // is found in the recorded state, which shows that the script was broken off rather than
        // left to finish.
        const std::string state = world.harness.LastStateJson(flow);
        EXPECT_TRUE(Contains(state, LuauScriptExecutor::kInterruptedMessage)) << state;
        // The runaways would never end by themselves: the bound only guards against a hang, with
        // room for sanitizers and a loaded machine.
        EXPECT_LT(stopping, std::chrono::seconds(60));
        // The rest of that run's scripts failed as well; the next run starts without the request.
        EXPECT_EQ(flow.FindNode(3)->properties.count("Done"), 0u);
        // Drops the link from node 2 to node 3, which was added last, and points the remaining one
        // from the trigger at node 3. The next run then reaches Quick without passing the runaway.
        flow.links.pop_back();
        flow.links.back().toNode = 3;
        ASSERT_TRUE(Succeeded(world.Run(flow, 1)));
        EXPECT_EQ(flow.FindNode(3)->properties["Done"], "yes");
    }
}

TEST(LuauScriptExecutor, AScriptsHeapStopsAtItsLimitAndTheMachineGoesOn)
{
    ScriptWorld world;
    // Set on the live configuration after the world was built, which works because the limit is
    // looked up when a script runs.
    world.config.m_ScriptMemoryLimitMB = 32;
    // Two ways to the limit: many small strings that add up, and below a single string of 64 MiB,
    // twice what is allowed.
    EXPECT_TRUE(Contains(world.ScriptError("local t = {} for i = 1, 1e8 do t[i] = ('x'):rep(64) .. i end"),
                         "not enough memory"));
    EXPECT_TRUE(Contains(world.ScriptError("local s = ('x'):rep(64 * 1024 * 1024)"), "not enough memory"));
    // A script that catches the error leaves its garbage at the cap; the next script has room.
    Values outputs;
    // The status is dropped, as pcall may or may not get to finish the script; what counts is the
    // full heap it leaves for the next one.
    static_cast<void>(
        world.RunScript("local ok = pcall(function() local t = {} for i = 1, 1e8 do t[i] = {} end end)", outputs));
    const Status small = world.RunScript("outputs.n = #('a'):rep(1000)", outputs);
    ASSERT_TRUE(small) << small.Error();
    EXPECT_EQ(outputs["n"], "1000");
    // The limit is read for every script: raised, the same work fits.
    world.config.m_ScriptMemoryLimitMB = 256;
    // Repeats the 64 MiB string that failed above, in the same world, now under a limit of 256.
    const Status large = world.RunScript("outputs.n = #('x'):rep(64 * 1024 * 1024)", outputs);
    ASSERT_TRUE(large) << large.Error();
}

TEST(ScriptNodeStop, StoppingAllRunsAtTheProgramsEndFailsEveryLaterScript)
{
    ScriptWorld world;
    world.DefineScriptNode("Runaway", {}, {}, "FlowFile.write('started', '1')\nwhile true do end");
    world.DefineScriptNode("Quick", {}, {"Done"}, "outputs.Done = 'yes'");
    Flow& flow = world.NewFlow();
    world.AddNode(flow, 1, "TriggerFlow");
    world.AddNode(flow, 2, "Runaway");
    world.Exec(flow, 1, "Trigger", 2);
    EXPECT_FALSE(RunRunawayAndStop(world, flow, [&] { world.executor.StopAllRuns(); }));

    // A flow of its own that never contained the runaway, so nothing but the lasting stop can make
    // it fail. After RequestStop a new run would succeed, as the test of the runaways shows.
    Flow& later = world.NewFlow("later");
    world.AddNode(later, 1, "TriggerFlow");
    world.AddNode(later, 2, "Quick");
    world.Exec(later, 1, "Trigger", 2);
    const RunOutcome refused = world.Run(later, 1);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error, FlowExecutor::kStoppedMessage);
    EXPECT_EQ(later.FindNode(2)->properties.count("Done"), 0u);
}

// Once a run is asked to stop it follows no further link: the file is not saved, the command is
// not started, and the run is recorded as stopped, not as the success its flow would report.
TEST(ScriptNodeStop, AStoppedRunFollowsNoFurtherLinkAndIsRecordedAsStopped)
{
    ScriptWorld world;
    world.DefineScriptNode("Runaway", {}, {}, "FlowFile.write('started', '1')\nwhile true do end");
    Flow& flow = world.NewFlow();
    const fs::path directory = flow.directory;
    world.AddNode(flow, 1, "TriggerFlow");
    world.AddNode(flow, 2, "Runaway");
    world.AddNode(flow, 3, "SaveToTextFile", {{"Filename", "after_stop.txt"}, {"Content", "late"}});
    // The quotes keep the path in one piece if it contains a space. The touched file is the
    // evidence that the command ran.
    world.AddNode(flow, 4, "Commandline", {{"Command", "touch '" + (directory / "command_ran").string() + "'"}});
    world.AddNode(flow, 5, "Success");
    world.Exec(flow, 1, "Trigger", 2);
    world.Exec(flow, 2, "Out", 3);
    world.Exec(flow, 3, "Out", 4);
    world.Exec(flow, 4, "Continue", 5);

    const RunOutcome stopped = RunRunawayAndStop(world, flow, [&] { world.executor.RequestStop(); });
    EXPECT_FALSE(stopped);
    EXPECT_FALSE(fs::exists(directory / "after_stop.txt"));
    EXPECT_FALSE(fs::exists(directory / "command_ran"));
    EXPECT_EQ(stopped.error, FlowExecutor::kStoppedMessage);
    // Asserted, because the next lines index the entry.
    ASSERT_EQ(flow.executionHistory.size(), 1u);
    EXPECT_FALSE(flow.executionHistory[0].success);
    EXPECT_EQ(flow.executionHistory[0].errorMessage, FlowExecutor::kStoppedMessage);

    const nlohmann::json state = nlohmann::json::parse(world.harness.LastStateJson(flow));
    // The default covers a state without the key: no result at all is as good as any other than
    // "success".
    EXPECT_NE(state["state"].value("_flow_result", ""), "success");
    // Nodes 1 and 2 may have been logged before the stop. A higher id would mean that a link out
    // of the runaway was followed.
    for (const nlohmann::json& entry : state["executionLog"])
        EXPECT_LE(entry["nodeId"].get<int>(), 2) << entry.dump();
}
