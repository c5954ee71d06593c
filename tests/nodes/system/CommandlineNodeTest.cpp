/*
 * Runs real shell commands through the Commandline node, first on its own and then inside whole
 * flows, and checks what it logs, which outputs it follows and which session keys it leaves. In a
 * flow, the Continue path runs while the command is still working, and the exit code then selects
 * Success or Failed. The tests prove that overlap with handshakes through files rather than by
 * timing alone. Session keys combine flow and node id, so they outlive a run and keep flows apart.
 * Stopping, aborting and nested runs are covered too, since each could leave a process or its
 * state behind.
 */
#include "nodes/system/CommandlineNodeType.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/NodeExecutionContext.h"
#include "engine/SessionState.h"
#include "nodes/BuiltinNodes.h"
#include "support/LogCapture.h"
#include "support/engine/FlowHarness.h"
#include "support/engine/TestNodeTypes.h"
#include "support/nodes/NodeProbe.h"

namespace
{
// Collects the lines in the order the callback delivers them. The exit code is written only if the
// caller passes a pointer.
std::vector<std::string> LinesOf(const std::string& command, int* exitCode = nullptr)
{
    std::vector<std::string> lines;
    const int code =
        CommandlineNodeType::RunProcess(command, [&lines](const std::string& line) { lines.push_back(line); });
    if (exitCode)
        *exitCode = code;
    return lines;
}

using Lines = std::vector<std::string>;

// The built-in table on top of the harness's test node types, and a flow:
// Commandline (1) -Continue-> Step 2, -Success-> Step 3, -Failed-> Step 4.
struct CommandFlow
{
    FlowHarness harness;
    // Points at a flow held by the harness. The test with two flows keeps using it after a second
    // NewFlow call, so adding a flow must not move the earlier ones.
    Flow* flow = nullptr;

    explicit CommandFlow(const std::string& command, const std::string& flowId = "commands")
    {
        harness.registry.Initialize(BuiltinNodeTable());
        flow = &Add(flowId, command);
    }

    // The Commandline node has id 1 in every flow, while the steps take three ids in a row from
    // firstStep: 12 gives 12 for Continue, 13 for Success and 14 for Failed. Distinct step ids let
    // one shared trace show which flow ran.
    Flow& Add(const std::string& flowId, const std::string& command, int32_t firstStep = 2)
    {
        Flow& added = harness.NewFlow(flowId);
        harness.AddNode(added, 1, "Commandline", {{"Command", command}});
        harness.AddNode(added, firstStep, "Step");
        harness.AddNode(added, firstStep + 1, "Step");
        harness.AddNode(added, firstStep + 2, "Step");
        harness.Exec(added, 1, "Continue", firstStep);
        harness.Exec(added, 1, "Success", firstStep + 1);
        // Failed is linked last, and a test that needs it unlinked removes the last link of the
        // flow. Keep this order.
        harness.Exec(added, 1, "Failed", firstStep + 2);
        return added;
    }

    // For example, "exitcode" in the default flow gives "cmdline_commands_1_exitcode", where 1 is
    // the id of the Commandline node.
    std::string Key(const std::string& suffix, const std::string& flowId = "commands") const
    {
        return "cmdline_" + flowId + "_1_" + suffix;
    }
};
}

TEST(CommandlineNodeTest, RunProcessLogsEachStreamsLinesWhole)
{
    struct Case
    {
        const char* name;
        std::string command;
        Lines lines;
    };
    // The doubled backslashes leave the escapes for the shell's printf to interpret. A carriage
    // return is dropped only at the end of a line; inside one it is kept, as "one\rtwo" shows.
    const Case cases[] = {
        {"CR LF line ends, an empty line dropped, no final line feed", "printf 'a\\r\\n\\r\\nb'", {"a", "b"}},
        {"a lone carriage return at the end", "printf 'one\\rtwo\\r'", {"one\rtwo"}},
        {"a line split across writes", "printf 'par'; sleep 0.05; printf 'tial\\n'", {"partial"}},
        // The error line arrives while the output line is unfinished: neither swallows the other.
        {"two streams at once",
         "printf 'out-'; printf 'err\\n' >&2; sleep 0.05; printf 'line\\n'",
         {"err", "out-line"}},
        {"a line far longer than one read", "head -c 100000 /dev/zero | tr '\\0' x", {std::string(100000, 'x')}},
        {"a command that waits for input gets none", "cat; echo done", {"done"}},
        {"an unknown command", "vesk_no_such_command 2>/dev/null; echo $?", {"127"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts at a value no case expects, so an exit code that was never written cannot pass
        // for 0.
        int exitCode = -2;
        EXPECT_EQ(LinesOf(c.command, &exitCode), c.lines);
        EXPECT_EQ(exitCode, 0);
    }

    // A command that cannot be parsed starts no process. The reason arrives through the same line
    // callback as output would, and the code is -1.
    int exitCode = 0;
    EXPECT_EQ(LinesOf("echo 'open", &exitCode), Lines{"Failed to parse command: Unclosed quote in command"});
    EXPECT_EQ(exitCode, -1);
    EXPECT_EQ(LinesOf("   ", &exitCode), Lines{"Failed to parse command: Command is empty"});
    EXPECT_EQ(exitCode, -1);
}

TEST(CommandlineNodeTest, ExecuteLogsTheCommandAndRefusesAnEmptyOne)
{
    NodeProbe probe;
    // The refusal returns false without setting an error; the reason is only in the log, as a
    // warning. An output is still chosen, but with an empty name, so no path is followed.
    const NodeProbeResult empty = probe.Run("Commandline", {{"Command", ""}});
    EXPECT_FALSE(empty.returned);
    EXPECT_EQ(empty.error, "");
    EXPECT_EQ(empty.log, (Lines{"[Commandline] Received command (length=0): ", "[Commandline] Command is empty"}));
    EXPECT_EQ(empty.levels.at(1), LogLevelWarn);
    EXPECT_TRUE(empty.choice.chosen);
    EXPECT_EQ(empty.choice.pin, "");
    EXPECT_TRUE(probe.state.ToJson().empty()) << "an empty command writes no key";

    // 210 bytes: cut at 200 (here inside no character), then the hex of the first 20 bytes.
    const std::string longCommand = "echo " + std::string(205, 'z');
    // The same probe is used again, so its session state carries over from the empty command.
    const NodeProbeResult longOne = probe.Run("Commandline", {{"Command", longCommand}});
    EXPECT_TRUE(longOne.returned);
    // The stated length is that of the whole command, not of the part that is shown.
    EXPECT_EQ(longOne.log.at(0),
              "[Commandline] Received command (length=210): " + longCommand.substr(0, 200) +
                  "...[truncated] [hex: 65 63 68 6F 20 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A ]");
    EXPECT_EQ(longOne.levels.at(0), LogLevelDebug);

    // A multi-byte character across the 200-byte cut is left out whole.
    const std::string accented = "echo " + std::string(194, 'a') + "\xC3\xA9" + std::string(10, 'b');
    // The prefix is 5 + 194 = 199 bytes and the accented character takes bytes 199 and 200. A cut
    // after 200 bytes would keep only its first half, so the text ends at 199.
    const NodeProbeResult cut = probe.Run("Commandline", {{"Command", accented}});
    EXPECT_TRUE(cut.Logged("): " + accented.substr(0, 199) + "...[truncated] [hex: "));
}

TEST(CommandlineNodeTest, OutsideARunTheCommandRunsAtOnceAndItsKeysRecordTheEnd)
{
    NodeProbe probe;
    // Outside a run the node returns true even for exit code 3. The failure shows only in the
    // exitcode key.
    const NodeProbeResult r = probe.Run("Commandline", {{"Command", "echo hello; exit 3"}});
    EXPECT_TRUE(r.returned);
    EXPECT_TRUE(r.Logged("[Commandline] hello"));
    // The output lines go to the application log only.
    EXPECT_FALSE(r.Logged("[flow] [Commandline] hello"));
    // Each default is the opposite of the expected value, or differs from it, so a missing key
    // fails the check instead of passing by accident.
    EXPECT_EQ(probe.state.GetNumber("cmdline_probe_1_exitcode", 0), 3);
    EXPECT_TRUE(probe.state.GetBool("cmdline_probe_1_completed", false));
    EXPECT_FALSE(probe.state.GetBool("cmdline_probe_1_running", true));

    // A saved flow is known by its directory's name.
    probe.flow.directory = "/somewhere/flows/demo/";
    // The trailing slash must not yield an empty name: the key uses "demo", the last named part of
    // the path.
    probe.Run("Commandline", {{"Command", "exit 2"}});
    EXPECT_EQ(probe.state.GetNumber("cmdline_demo_1_exitcode", 0), 2);
}

TEST(CommandlineNodeTest, ContinueRunsWhileTheCommandRunsThenSuccessOrFailed)
{
    struct Case
    {
        const char* exit;
        std::vector<int32_t> trace;
        const char* line;
    };
    const Case cases[] = {
        {"0", {2, 3}, "Commandline: Command succeeded (exit code 0), following Success output"},
        {"3", {2, 4}, "Commandline: Command failed (exit code 3), following Failed output"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.exit);
        TempDir dir;
        const std::string flag = (dir.Path() / "continued").string();
        // The command ends only once the Continue path has run.
        CommandFlow f("while [ ! -e '" + flag + "' ]; do sleep 0.01; done; exit " + std::string(c.exit));
        // The marker hangs off step 2, on the Continue path, and creates the file that the shell
        // loop is waiting for. A node that waited for its command before following Continue would
        // never get past this point.
        f.harness.AddNode(*f.flow, 5, "Marker");
        RegisterLambdaNodeType(
            f.harness.registry,
            {.type = "Marker", .name = "Marker", .category = "Test", .executionInputs = {kExecIn}, .color = {1, 2, 3}},
            [&](const NodeExecutionContext& context) {
                // Both keys must already be set when the Continue path runs, since later nodes may
                // read them while the command is still working.
                EXPECT_TRUE(context.sessionState->GetBool(f.Key("running"), false));
                EXPECT_TRUE(context.sessionState->GetBool(f.Key("continue_fired"), false));
                // Creating the file releases the command. Everything checked above is therefore
                // seen while the command is still alive.
                std::ofstream(flag).put('x');
                return true;
            });
        f.harness.Exec(*f.flow, 2, "Out", 5);

        LogCapture log;
        EXPECT_TRUE(f.harness.Run(*f.flow, 1));
        // The marker is not a Step and does not appear in the trace; only the Continue step and
        // the outcome step do.
        EXPECT_EQ(f.harness.trace, c.trace);
        EXPECT_EQ(log.Count("Commandline: Command started, following Continue output immediately"), 1u);
        EXPECT_EQ(log.Count(c.line), 1u);
        SessionState& state = f.harness.executor.GetSessionState();
        EXPECT_EQ(state.GetNumber(f.Key("exitcode"), -5), std::stod(c.exit));
        EXPECT_TRUE(state.GetBool(f.Key("completed"), false));
        EXPECT_FALSE(state.GetBool(f.Key("running"), true));
    }
}

TEST(CommandlineNodeTest, AnEmptyCommandFollowsTheOutcomeOfTheNodesLastCommand)
{
    // The first run leaves exit code 4 in the session state, which the executor keeps for the next
    // run.
    CommandFlow f("exit 4");
    ASSERT_TRUE(f.harness.Run(*f.flow, 1));
    EXPECT_EQ(f.harness.trace, (std::vector<int32_t>{2, 4}));

    f.flow->FindNode(1)->properties["Command"] = "";
    // The trace grows across runs, so it is cleared to show only what the second run does.
    f.harness.trace.clear();
    EXPECT_TRUE(f.harness.Run(*f.flow, 1));
    // Step 2 is absent because no command was started. The stored exit code 4 alone leads to
    // Failed.
    EXPECT_EQ(f.harness.trace, (std::vector<int32_t>{4}));

    // A node that never ran a command goes nowhere, and its run fails: the node reported failure.
    CommandFlow fresh("");
    const RunOutcome outcome = fresh.harness.Run(*fresh.flow, 1);
    EXPECT_FALSE(outcome);
    EXPECT_TRUE(fresh.harness.trace.empty());
    EXPECT_EQ(outcome.error, "Commandline failed");
}

// A command that fails takes the Failed path, which the flow handles: the run goes on, and the
// record and the history say the node failed. With no Failed link the failure fails the run.
TEST(CommandlineNodeTest, AFailedCommandIsRecordedAsAFailedNode)
{
    const std::string error = "Commandline: Command failed (exit code 3)";
    for (const bool handled : {true, false})
    {
        SCOPED_TRACE(handled ? "Failed linked" : "Failed unlinked");
        CommandFlow f("exit 3");
        if (!handled)
            f.flow->links.pop_back();
        // The run succeeds exactly when the failure has a path to follow.
        EXPECT_EQ(f.harness.Run(*f.flow, 1).success, handled);
        // Continue runs in both cases, because it starts before the exit code is known.
        EXPECT_EQ(f.harness.trace, handled ? (std::vector<int32_t>{2, 4}) : (std::vector<int32_t>{2}));
        const nlohmann::json state = nlohmann::json::parse(f.harness.LastStateJson(*f.flow));
        bool recorded = false;
        // The log also holds entries for the steps, so it is searched for node 1 instead of
        // relying on a position. The default "" covers entries without an error message.
        for (const nlohmann::json& entry : state["executionLog"])
            recorded = recorded || (entry["nodeId"] == 1 && !entry["success"].get<bool>() &&
                                    entry.value("errorMessage", "") == error);
        EXPECT_TRUE(recorded) << state.dump();
        ASSERT_EQ(f.flow->executionHistory.size(), 1u);
        EXPECT_EQ(f.flow->executionHistory[0].success, handled);
        // The history keeps the node's error even when the Failed path handled it and the run
        // counts as a success.
        EXPECT_EQ(f.flow->executionHistory[0].errorMessage, error);
    }
}

// A stop of the run kills the command and what it started, and the run ends at once, recorded as
// stopped; nothing after the command runs.
TEST(CommandlineNodeTest, AStoppedRunKillsItsCommandWithEverythingItStarted)
{
    TempDir dir;
    const std::filesystem::path pidFile = dir.Path() / "pid";
    // The sleeper is a background child of the shell, so killing the shell alone would leave it
    // running. $! gives its process id, and wait keeps the shell alive until the stop.
    CommandFlow f("sleep 1000 & echo $! > '" + pidFile.string() + "'; wait");
    const auto sleeperPid = [&] { return static_cast<pid_t>(std::stol(ReadFileText(pidFile))); };
    // Gone, or a zombie left for whoever adopted it.
    const auto running = [](pid_t pid) {
        // The state letter follows the command name, which stands in parentheses and may itself
        // contain a closing one, so the last one is searched for. In "123 (sleep) S" it is at 10
        // and the letter at 12. An empty text means the process is gone.
        const std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        return !stat.empty() && close + 2 < stat.size() && stat[close + 2] != 'Z';
    };
    // Written by the test's thread and read by the stopper, hence atomic.
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
        // The shell creates the file before echo writes to it, so existence alone is not enough:
        // reading the id from an empty file would throw.
        while (!std::filesystem::exists(pidFile) || std::filesystem::file_size(pidFile) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Run blocks the test's own thread until the flow ends, so the stop has to come from this
        // second thread.
        f.harness.executor.RequestStop();
        // Should the stop not reach the command, the test ends it rather than hang.
        for (int i = 0; i < 600 && !ended.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Reached at once if the run ended, otherwise after 600 waits of 50 ms, about 30 seconds.
        if (!ended.load())
        {
            ADD_FAILURE() << "the stop did not end the command";
            ::kill(sleeperPid(), SIGKILL);
        }
    });
    const RunOutcome outcome = f.harness.Run(*f.flow, 1);
    EXPECT_FALSE(outcome);
    // Must be set before the join. Otherwise the stopper would wait out its full limit and report
    // a failure although the run had ended.
    ended.store(true);
    stopper.join();
    EXPECT_EQ(outcome.error, FlowExecutor::kStoppedMessage);
    EXPECT_EQ(f.harness.trace, (std::vector<int32_t>{2})) << "only the Continue path ran";

    const pid_t sleeper = sleeperPid();
    bool gone = false;
    // A killed process may take a moment to disappear, so it is polled for up to 200 × 50 ms,
    // about 10 seconds.
    for (int i = 0; i < 200 && !gone; ++i)
    {
        gone = !running(sleeper);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << "the command's child " << sleeper << " still runs";
}

TEST(CommandlineNodeTest, NodesWithTheSameIdInTwoFlowsKeepTheirOwnState)
{
    CommandFlow f("sleep 0.05; exit 0", "first");
    // Both flows have a Commandline node with id 1, so only the flow name keeps their keys apart.
    Flow& second = f.Add("second", "exit 5", 12);
    // The first flow's Continue path runs the second flow nested, while its own command runs.
    f.harness.AddNode(*f.flow, 5, "RunSecond");
    // The nested flow runs on the same executor and shares its session state, which is what could
    // let the two commands overwrite each other's results.
    RegisterLambdaNodeType(f.harness.registry,
                           {.type = "RunSecond",
                            .name = "RunSecond",
                            .category = "Test",
                            .executionInputs = {kExecIn},
                            .color = {1, 2, 3}},
                           [&](const NodeExecutionContext&) {
                               return f.harness.executor.ExecuteFromNode(&second, 1, f.harness.Paths(), "").success;
                           });
    f.harness.Exec(*f.flow, 2, "Out", 5);

    EXPECT_TRUE(f.harness.Run(*f.flow, 1));
    // Step 2 starts the nested flow, which adds 12 for its Continue and 14 for exit code 5. Only
    // then does the first flow follow Success to 3, with its own code 0 intact.
    EXPECT_EQ(f.harness.trace, (std::vector<int32_t>{2, 12, 14, 3}));
    SessionState& state = f.harness.executor.GetSessionState();
    EXPECT_EQ(state.GetNumber(f.Key("exitcode", "first"), -5), 0);
    EXPECT_EQ(state.GetNumber(f.Key("exitcode", "second"), -5), 5);
}

TEST(CommandlineNodeTest, ACommandStillRunningWhenTheRunAbortsEndsBeforeTheExecutorGoes)
{
    // Declared before the flow and read after the flow is destroyed, so output that arrives during
    // teardown would still be counted.
    LogCapture log;
    // Held by pointer so that the test can destroy the harness and its executor at a chosen
    // moment, before the last check.
    auto f = std::make_unique<CommandFlow>("sleep 0.2; echo finished");
    // The Continue path throws, which aborts the run while the command is still running.
    f->flow->FindNode(2)->properties["Throw"] = "boom";
    EXPECT_FALSE(f->harness.Run(*f->flow, 1));
    EXPECT_EQ(f->harness.trace, (std::vector<int32_t>{2}));
    // The key is already set before the harness is destroyed, so the aborted run waited for its
    // command instead of leaving it behind.
    EXPECT_TRUE(f->harness.executor.GetSessionState().GetBool(f->Key("completed"), false));
    f.reset();
    // Exactly one line: the output was neither lost when the run aborted nor delivered twice.
    EXPECT_EQ(log.Count("[Commandline] finished"), 1u);
}
