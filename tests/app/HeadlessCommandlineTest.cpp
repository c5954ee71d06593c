#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/ChildProcess.h"
#include "support/VeskInstall.h"

namespace
{
// TriggerFlow -> Commandline; its Success leads to a Success node, its Failed to a Failed node
// with status 7.
std::string CommandFlowJson(const std::string& command)
{
    using nlohmann::json;
    auto node = [](int id, const std::string& type, json properties) {
        return json{{"id", id}, {"type", type}, {"position", {{"x", 0.0}, {"y", 0.0}}}, {"properties", properties}};
    };
    auto link = [](int id, int from, const std::string& pin, int to) {
        return json{
            {"id", id}, {"fromNode", from}, {"fromPin", "exec_out_" + pin}, {"toNode", to}, {"toPin", "exec_in_In"}};
    };
    json doc;
    doc["name"] = "commands";
    doc["version"] = "1.0";
    doc["nodes"] = json::array({node(1, "TriggerFlow", json::object()), node(2, "Commandline", {{"Command", command}}),
                                node(3, "Success", json::object()),
                                node(4, "Failed", {{"Reason", "command failed"}, {"StatusCode", "7"}})});
    doc["links"] = json::array({link(1, 1, "Trigger", 2), link(2, 2, "Success", 3), link(3, 2, "Failed", 4)});
    doc["executionHistory"] = json::array();
    return doc.dump();
}

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Whether the process runs (a zombie left for whoever adopted it does not).
bool Running(pid_t pid)
{
    const std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return !stat.empty() && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit)
{
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}
}

TEST(HeadlessRun, ACommandlineNodesOutcomeDecidesTheExitCode)
{
    struct Case
    {
        const char* command;
        int exitCode;
    };
    const Case cases[] = {{"exit 0", 0}, {"exit 3", 7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        VeskInstall install;
        install.WriteFlow("commands", CommandFlowJson(c.command));
        const ProcessResult r = install.RunHeadless({"--output", "json", "--run-flow", "commands"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const nlohmann::json result = nlohmann::json::parse(r.out);
        EXPECT_EQ(result["success"], c.exitCode == 0);
    }
}

// SIGTERM or SIGINT to a headless run stops the run: its command and what that started are killed,
// the program ends on its own with a record, a history entry and a JSON result that reports the
// stop, instead of dying with its command left running.
TEST(HeadlessRun, ASignalStopsTheRunAndItsCommandAndStillReportsIt)
{
    for (const int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        VeskInstall install;
        const std::filesystem::path flowDirectory = install.FlowsDir() / "commands";
        const std::filesystem::path pidFile = flowDirectory / "sleeper.pid";
        install.WriteFlow("commands",
                          CommandFlowJson("sleep 1000 & echo $! > " + ShellQuoted(pidFile.string()) + "; wait"));
        const std::filesystem::path out = install.Root() / "result.json";
        const std::filesystem::path err = install.Root() / "log.txt";
        std::string command = "exec";
        for (const std::string& arg : install.HeadlessCommand({"--output", "json", "--run-flow", "commands"}))
            command += " " + ShellQuoted(arg);
        command += " > " + ShellQuoted(out.string()) + " 2> " + ShellQuoted(err.string());

        ChildProcess vesk;
        ASSERT_TRUE(vesk.Start({"/bin/sh", "-c", command}, {"LSAN_OPTIONS=detect_leaks=0"}));
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(pidFile) && std::filesystem::file_size(pidFile) > 0; },
                            std::chrono::seconds(60)))
            << ReadFileText(err);
        const pid_t sleeper = static_cast<pid_t>(std::stol(ReadFileText(pidFile)));

        vesk.Signal(signal);
        const int exitCode = vesk.Wait(std::chrono::seconds(60));
        const bool sleeperGone = WaitFor([&] { return !Running(sleeper); }, std::chrono::seconds(30));
        if (!sleeperGone)
            ::kill(sleeper, SIGKILL);
        EXPECT_TRUE(sleeperGone) << "the command's child still runs";
        EXPECT_EQ(exitCode, 1) << ReadFileText(err);

        const std::string text = ReadFileText(out);
        ASSERT_TRUE(nlohmann::json::accept(text)) << text << ReadFileText(err);
        const nlohmann::json result = nlohmann::json::parse(text);
        EXPECT_EQ(result["success"], false);
        EXPECT_NE(result.value("error", "").find("the run was asked to stop"), std::string::npos) << text;

        int records = 0;
        for (const auto& entry : std::filesystem::directory_iterator(flowDirectory / "records"))
        {
            const nlohmann::json state = nlohmann::json::parse(ReadFileText(entry.path() / "state.json"));
            EXPECT_NE(state["state"].value("_flow_result", ""), "success");
            ++records;
        }
        EXPECT_EQ(records, 1);
        const nlohmann::json flow = nlohmann::json::parse(ReadFileText(flowDirectory / "flow.json"));
        ASSERT_EQ(flow["executionHistory"].size(), 1u);
        EXPECT_EQ(flow["executionHistory"][0]["success"], false);
    }
}
