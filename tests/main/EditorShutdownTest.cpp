// SIGTERM while a run started through MCP is stuck in a script: the run is asked to stop before
// the services are joined, is recorded as stopped, and the program ends within two seconds.
#include "support/ChildProcess.h"
#include "support/LoopbackHttp.h"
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
bool WaitFor(Condition condition, std::chrono::seconds limit = 30s)
{
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}
} // namespace

TEST(EditorShutdown, SigtermStopsAStuckMcpRunRecordsItAndEndsWithinTwoSeconds)
{
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb")) << "Xvfb is missing: run scripts/setup-deps.sh";
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";

    // A server that takes connections (the kernel completes them) and never answers.
    UniqueFd silent(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent.Get(), 8), 0);
    ASSERT_EQ(getsockname(silent.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    const std::string scripts[] = {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "executeCommand('sleep 1000')",
        "httpRequest('GET', '" + silentUrl + "', {timeout = 100000})",
    };
    for (const std::string& script : scripts)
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
        ASSERT_TRUE(WaitFor([&] { return LoopbackConnection(port).Connected(); })) << ReadFileText(output);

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
        const bool running = WaitFor([&] { return fs::exists(started); });
        // Let the script reach what it waits on.
        std::this_thread::sleep_for(200ms);

        const auto signalled = std::chrono::steady_clock::now();
        vesk.Signal(SIGTERM);
        const int exitCode = vesk.Wait(10s);
        const auto took = std::chrono::steady_clock::now() - signalled;
        call.join();
        ASSERT_TRUE(running) << ReadFileText(output);
        EXPECT_NE(exitCode, -1) << ReadFileText(output);
        EXPECT_LT(took, 2s) << ReadFileText(output);

        // The run was recorded as stopped.
        const std::string flow = ReadFileText(install.FlowsDir() / "stuck" / "flow.json");
        EXPECT_NE(flow.find("Script interrupted: the run was asked to stop"), std::string::npos) << flow;
        bool recorded = false;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(install.FlowsDir() / "stuck" / "records", ec))
            recorded = recorded || fs::exists(entry.path() / "state.json");
        EXPECT_TRUE(recorded);
    }
}
