// SIGTERM while a run started through MCP or by a cron schedule is stuck in a script: the run is
// asked to stop before the services are joined, is recorded as stopped, and the program ends in
// order (not through its shutdown watchdog).
#include "support/ChildProcess.h"
#include "support/LoopbackHttp.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/VeskInstall.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/UniqueFd.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
// A flow whose MCPTriggered node runs one script node.
const char kStuckFlow[] = R"({"name": "stuck", "version": "1.0", "nodes": [
    {"id": 1, "type": "MCPTriggered", "position": {"x": 0, "y": 0}, "properties": null},
    {"id": 2, "type": "Stuck", "position": {"x": 250, "y": 0}, "properties": null}],
  "links": [{"id": 1, "fromNode": 1, "fromPin": "exec_out_Trigger", "toNode": 2, "toPin": "exec_in_In"}]})";

const char kStuckNode[] = "type: Stuck\nname: Stuck\ncategory: Test\nscript: stuck.lua\n"
                          "executionInputs:\n  - name: In\nexecutionOutputs:\n  - name: Out\n";

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

template <typename Condition>
bool WaitForStep(Condition condition, std::chrono::seconds limit = 30s)
{
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// A server that takes connections (the kernel completes them) and never answers.
class SilentServer
{
public:
    SilentServer() : m_Socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_Socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(m_Socket.Get(), 8) == 0 &&
            getsockname(m_Socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_Url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    }
    const std::string& Url() const { return m_Url; }

private:
    UniqueFd m_Socket;
    std::string m_Url;
};

// What a stuck script does after it wrote "started" into its flow's directory.
std::vector<std::string> StuckScripts(const std::string& silentUrl)
{
    return {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "executeCommand('sleep 1000')",
        "httpRequest('GET', '" + silentUrl + "', {timeout = 100000})",
        // A backtracking pattern that would take hours.
        "string.find(('x'):rep(20000), '.-.-.-y')",
    };
}

// SIGTERM ends the program in order, its run recorded as stopped in whole files. The wait only
// guards against a hang; the watchdog would have ended a stuck program with 143.
void ExpectStoppedBySigterm(ChildProcess& vesk, const fs::path& flowDirectory, const fs::path& output)
{
    vesk.Signal(SIGTERM);
    const int exitCode = vesk.Wait(120s);
    EXPECT_EQ(exitCode, 0) << ReadFileText(output);

    const std::string flow = ReadFileText(flowDirectory / "flow.json");
    EXPECT_TRUE(nlohmann::json::accept(flow)) << flow;
    EXPECT_NE(flow.find("Script interrupted: the run was asked to stop"), std::string::npos) << flow;
    int records = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(flowDirectory / "records", ec))
    {
        const std::string state = ReadFileText(entry.path() / "state.json");
        EXPECT_TRUE(nlohmann::json::accept(state)) << entry.path() << ": " << state;
        ++records;
    }
    EXPECT_GE(records, 1);
}
} // namespace

TEST(EditorShutdown, SigtermStopsAStuckMcpRunRecordsItAndEndsInOrder)
{
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb")) << "Xvfb is missing: run scripts/setup-deps.sh";
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";

    SilentServer silent;
    ASSERT_FALSE(silent.Url().empty());
    for (const std::string& script : StuckScripts(silent.Url()))
    {
        SCOPED_TRACE(script);
        const int port = FreeLoopbackPort();
        VeskInstall install("[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n[MCP]\nEnableServer = true\n"
                            "Port = " +
                            std::to_string(port) + "\n");
        install.WriteFlow("stuck", kStuckFlow);
        fs::create_directories(install.FlowsDir() / "nodes");
        const fs::path started = install.FlowsDir() / "stuck" / "started";
        Write(install.FlowsDir() / "nodes" / "stuck.yaml", kStuckNode);
        Write(install.FlowsDir() / "nodes" / "stuck.lua", "FlowFile.write('started', '1')\n" + script);

        ChildProcess vesk;
        const fs::path output = install.Root() / "vesk-output.txt";
        ASSERT_TRUE(vesk.Start({install.Executable().string()},
                               {"DISPLAY=" + xvfb.Name(), "SDL_VIDEO_DRIVER=x11", "SDL_RENDER_DRIVER=software",
                                "LSAN_OPTIONS=detect_leaks=0"},
                               -1, output.string()));
        ASSERT_TRUE(WaitForStep([&] { return LoopbackConnection(port).Connected(); })) << ReadFileText(output);

        // The call waits for the run, on a thread of the test.
        HttpReply reply;
        std::thread call([&] {
            const nlohmann::json request = {
                {"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "tools/call"},
                {"params", {{"name", "trigger_workflow_by_id"}, {"arguments", {{"workflow_id", "stuck"}}}}}};
            reply = PostOnce(port, "/mcp", request.dump());
        });
        const bool running = WaitForStep([&] { return fs::exists(started); });
        // Let the script reach what it waits on.
        std::this_thread::sleep_for(200ms);

        ExpectStoppedBySigterm(vesk, install.FlowsDir() / "stuck", output);
        call.join();
        ASSERT_TRUE(running) << ReadFileText(output);
    }
}

// Cron runs the schedules of the flow open in the editor: the test opens the flow from the Select
// Flow modal with the mouse, as a user would, and its schedule starts the stuck script within a
// second. One case per script, each a program of its own.
class EditorShutdownOfCronRun : public ::testing::TestWithParam<size_t>
{
};

const char kCronFlow[] = R"({"name": "cronstuck", "version": "1.0", "nodes": [
    {"id": 1, "type": "CronEvent", "position": {"x": 0, "y": 0}, "properties": {"CronExpression": "* * * * * *"}},
    {"id": 2, "type": "Stuck", "position": {"x": 250, "y": 0}, "properties": null}],
  "links": [{"id": 1, "fromNode": 1, "fromPin": "exec_out_Trigger", "toNode": 2, "toPin": "exec_in_In"}]})";

TEST_P(EditorShutdownOfCronRun, SigtermStopsTheRunRecordsItAndEndsInOrder)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/setup-deps.sh";
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
    SilentServer silent;
    ASSERT_FALSE(silent.Url().empty());
    const std::string script = StuckScripts(silent.Url()).at(GetParam());
    SCOPED_TRACE(script);

    VeskInstall install;
    install.WriteFlow("cronstuck", kCronFlow);
    fs::create_directories(install.FlowsDir() / "nodes");
    const fs::path flowDirectory = install.FlowsDir() / "cronstuck";
    Write(install.FlowsDir() / "nodes" / "stuck.yaml", kStuckNode);
    Write(install.FlowsDir() / "nodes" / "stuck.lua", "FlowFile.write('started', '1')\n" + script);

    ChildProcess vesk;
    const fs::path output = install.Root() / "vesk-output.txt";
    ASSERT_TRUE(vesk.Start(
        {install.Executable().string()},
        {"DISPLAY=" + xvfb.Name(), "SDL_VIDEO_DRIVER=x11", "SDL_RENDER_DRIVER=software", "LSAN_OPTIONS=detect_leaks=0"},
        -1, output.string()));
    const auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/env", "DISPLAY=" + xvfb.Name(), "/usr/bin/xdotool"});
        return RunProcess(args, {}, 60s);
    };
    std::string window;
    ASSERT_TRUE(WaitForStep([&] {
        const ProcessResult found = xdotool({"search", "--name", "^VESK Interface$"});
        window = found.exitCode == 0 ? found.out.substr(0, found.out.find('\n')) : "";
        return !window.empty() && ReadFileText(output).find("Flow list refreshed") != std::string::npos;
    })) << ReadFileText(output);

    // The window lies at the display's origin; the modal's list shows the one flow on its first
    // row. A double-click there opens it (again, should a busy frame miss the clicks).
    const auto opened = [&] { return ReadFileText(output).find("Opened flow: cronstuck") != std::string::npos; };
    for (int attempt = 0; attempt < 5 && !opened(); ++attempt)
    {
        std::this_thread::sleep_for(500ms);
        xdotool({"mousemove", "--window", window, "400", "368"});
        std::this_thread::sleep_for(200ms);
        xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
        WaitForStep(opened, 10s);
    }
    ASSERT_TRUE(opened()) << ReadFileText(output);
    ASSERT_TRUE(WaitForStep([&] { return fs::exists(flowDirectory / "started"); })) << ReadFileText(output);
    // Let the script reach what it waits on.
    std::this_thread::sleep_for(200ms);

    ExpectStoppedBySigterm(vesk, flowDirectory, output);
    EXPECT_NE(ReadFileText(flowDirectory / "flow.json").find("\"triggerType\": \"CronEvent\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EachStuckScript, EditorShutdownOfCronRun,
                         ::testing::Range<size_t>(0, StuckScripts("").size()));
