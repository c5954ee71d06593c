#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/Logger.h"
#include "core/PathManager.h"
#include "main/VeskApp.h"
#include "support/LoopbackHttp.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

class PluginFlowInEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        ::setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        m_OldDirectory = fs::current_path();
        fs::current_path(m_Dir.Path());
        PathManager::SetExecutableDirectoryForTesting(m_Dir.Path().string());
    }
    void TearDown() override
    {
        if (m_App)
        {
            m_App->Shutdown();
            m_App.reset();
        }
        PathManager::SetExecutableDirectoryForTesting("");
        fs::current_path(m_OldDirectory);
        Logger::Instance().Shutdown();
        Logger::Instance().SetConsoleOutputForTesting(true);
    }

    TempDir m_Dir;
    fs::path m_OldDirectory;
    std::unique_ptr<VeskApp> m_App;
};

namespace
{
// The editor loads the example plugin from its plugins directory, and an MCP client runs the
// example flow that uses the plugin's node, in the editor's process.
} // namespace

TEST_F(PluginFlowInEditor, McpToolRunsTheExampleFlowThroughThePluginsNode)
{
    fs::copy(VESK_EXAMPLE_PLUGINS_DIR, m_Dir / "plugins", fs::copy_options::recursive);
    fs::create_directories(m_Dir / "flows");
    fs::copy(fs::path(VESK_EXAMPLE_FLOWS_DIR) / "plugin-greeting", m_Dir / "flows" / "plugin-greeting",
             fs::copy_options::recursive);
    const int port = FreeLoopbackPort();
    m_Dir.WriteFile("vesk.ini", "[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n[MCP]\nEnableServer = true\n"
                                "Port = " + std::to_string(port) + "\n");
    m_App = std::make_unique<VeskApp>(CommandLineOptions{});
    m_App->SetIdleRefreshMs(0);
    ASSERT_TRUE(m_App->Initialize());
    m_App->RunIteration();

    const json call = {{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "tools/call"},
                       {"params", {{"name", "trigger_workflow_by_id"}, {"arguments", {{"workflow_id", "plugin-greeting"}}}}}};
    const HttpReply reply = PostOnce(port, "/mcp", call.dump());
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json result = json::parse(reply.body)["result"];
    EXPECT_FALSE(result.value("isError", true)) << reply.body;

    // The run saved the plugin node's outputs with its history.
    const json saved = json::parse(ReadFileText(m_Dir / "flows" / "plugin-greeting" / "flow.json"));
    json greet;
    for (const json& node : saved["nodes"])
        if (node["type"] == "Greeter.Greet")
            greet = node["properties"];
    EXPECT_EQ(greet.value("Greeting", ""), "Hello, MCP client!") << saved.dump(2);
    EXPECT_EQ(greet.value("Length", ""), "18");
    EXPECT_NE(Logger::Instance().GetBuffer().find("[Plugin:greeter] greeter loaded"), std::string::npos);
}

// Plugins reach the host only through the tables it hands them: the program exports nothing of
// the plugin host, so a plugin cannot bind to (or clash with) its internals.
TEST(PluginExports, ProgramExportsNothingOfThePluginHost)
{
    const ProcessResult listed =
        RunProcess({"/usr/bin/nm", "-D", "-C", "--defined-only", (TestBinaryDirectory() / "vesk").string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    for (const char* name : {"PluginManager", "HostServicesImpl", "NodeRegistryBridge", "LuauRegistryBridge",
                             "PluginNodeType", "PluginEventScheduler", "ExecContextImpl"})
        EXPECT_EQ(listed.out.find(name), std::string::npos) << name;
}
