// SIGTERM to the editor while an MCP client waits on a run whose Commandline node runs a command
// that would take a quarter of an hour: the stop kills the command with what it started, the run
// is recorded as stopped, the client gets its answer and the program ends.
#include "support/ChildProcess.h"
#include "support/LoopbackHttp.h"
#include "support/TempDir.h"
#include "support/VeskInstall.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit)
{
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// Whether the process runs (a zombie left for whoever adopted it does not).
bool Running(pid_t pid)
{
    const std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return !stat.empty() && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// MCPTriggered -> Commandline, whose command leaves the pid of its long sleep in the flow's
// directory; its Success path would set "_flow_result".
std::string CommandFlow(const fs::path& pidFile)
{
    using nlohmann::json;
    const auto node = [](int id, const std::string& type, json properties) {
        return json{{"id", id}, {"type", type}, {"position", {{"x", 0.0}, {"y", 0.0}}}, {"properties", properties}};
    };
    const auto link = [](int id, int from, const std::string& pin, int to, const std::string& toPin) {
        return json{{"id", id}, {"fromNode", from}, {"fromPin", "exec_out_" + pin}, {"toNode", to}, {"toPin", toPin}};
    };
    json doc;
    doc["name"] = "sleeper";
    doc["version"] = "1.0";
    doc["nodes"] =
        json::array({node(1, "MCPTriggered", json::object()),
                     node(2, "Commandline", {{"Command", "sleep 1000 & echo $! > '" + pidFile.string() + "'; wait"}}),
                     node(3, "Success", json::object())});
    doc["links"] = json::array({link(1, 1, "Trigger", 2, "exec_in_In"), link(2, 2, "Success", 3, "exec_in_In")});
    return doc.dump();
}
} // namespace

TEST(EditorStop, SigtermStopsAnMcpRunsCommandAnswersTheCallerAndRecordsTheRun)
{
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb")) << "Xvfb is missing: run scripts/setup-deps.sh";
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";

    const int port = FreeLoopbackPort();
    VeskInstall install("[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n[MCP]\nEnableServer = true\n"
                        "Port = " +
                        std::to_string(port) + "\n");
    const fs::path flowDirectory = install.FlowsDir() / "sleeper";
    const fs::path pidFile = flowDirectory / "sleeper.pid";
    install.WriteFlow("sleeper", CommandFlow(pidFile));

    ChildProcess vesk;
    const fs::path output = install.Root() / "vesk-output.txt";
    ASSERT_TRUE(vesk.Start(
        {install.Executable().string()},
        {"DISPLAY=" + xvfb.Name(), "SDL_VIDEO_DRIVER=x11", "SDL_RENDER_DRIVER=software", "LSAN_OPTIONS=detect_leaks=0"},
        -1, output.string()));
    ASSERT_TRUE(WaitUntil([&] { return LoopbackConnection(port).Connected(); }, 60s)) << ReadFileText(output);

    // The call waits for the run, on a thread of the test.
    HttpReply reply;
    std::thread call([&] {
        const nlohmann::json request = {
            {"jsonrpc", "2.0"},
            {"id", 1},
            {"method", "tools/call"},
            {"params", {{"name", "trigger_workflow_by_id"}, {"arguments", {{"workflow_id", "sleeper"}}}}}};
        reply = PostOnce(port, "/mcp", request.dump());
    });
    const bool started = WaitUntil([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }, 60s);
    pid_t sleeper = 0;
    if (started)
        sleeper = static_cast<pid_t>(std::stol(ReadFileText(pidFile)));

    vesk.Signal(SIGTERM);
    const int exitCode = vesk.Wait(60s);
    call.join();
    ASSERT_TRUE(started) << ReadFileText(output);
    const bool sleeperGone = WaitUntil([&] { return !Running(sleeper); }, 30s);
    if (!sleeperGone)
        ::kill(sleeper, SIGKILL);
    EXPECT_TRUE(sleeperGone) << "the command's child still runs";
    // The program ends; how long the rest of its shutdown may take is the watchdog's business.
    EXPECT_NE(exitCode, -1) << ReadFileText(output);

    ASSERT_EQ(reply.status, 200) << reply.body << ReadFileText(output);
    EXPECT_NE(reply.body.find("\"isError\":true"), std::string::npos) << reply.body;

    int records = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(flowDirectory / "records", ec))
    {
        const std::string text = ReadFileText(entry.path() / "state.json");
        ASSERT_TRUE(nlohmann::json::accept(text)) << text;
        EXPECT_NE(nlohmann::json::parse(text)["state"].value("_flow_result", ""), "success");
        ++records;
    }
    EXPECT_EQ(records, 1);
    const nlohmann::json flow = nlohmann::json::parse(ReadFileText(flowDirectory / "flow.json"));
    ASSERT_EQ(flow["executionHistory"].size(), 1u) << flow.dump();
    EXPECT_EQ(flow["executionHistory"][0]["success"], false);
    EXPECT_NE(flow["executionHistory"][0].value("errorMessage", "").find("the run was asked to stop"),
              std::string::npos);
}
