// The MCP information and settings dialogs against the real server and real sockets: the address
// shown is the one the server bound, a port another program holds is reported before anything is
// stopped, and the buttons start, stop and restart the server.
#include "main/VeskAppFixture.h"

#include "core/ConfigManager.h"
#include "support/BusyPort.h"
#include "triggers/MCPServer.h"

#include <string>

namespace
{
using Access = VeskAppTestAccess;
constexpr const char* kInfo = "MCP Information##MCPInfoDialog";
constexpr const char* kSettings = "MCP Settings##MCPSettingsDialog";

class McpDialogsTest : public VeskAppFixture
{
protected:
    VeskApp& StartEditor(int configuredPort)
    {
        m_Dir.WriteFile("vesk.ini", std::string(kIni) + "[MCP]\nPort = " + std::to_string(configuredPort) + "\n");
        VeskApp& app = Start();
        ShowEditorTabs(app);
        return app;
    }
    void Open(VeskApp& app, CommandId id)
    {
        Command command;
        command.id = id;
        Access::Post(app, command);
        Frames(2);
    }
    int SavedPort() const
    {
        ConfigManager saved;
        saved.Load("vesk.ini");
        return saved.m_MCPPort;
    }
    // A port no one listens on right now.
    static int FreePort()
    {
        BusyPort probe;
        return probe.Port();
    }
};

TEST_F(McpDialogsTest, TheAddressShownIsTheOneTheServerBound)
{
    const int configured = FreePort();
    VeskApp& app = StartEditor(configured);
    Open(app, CommandId::MCPInformation);
    ASSERT_TRUE(Access::McpInfo(app).IsShown());
    // Not started yet: the address of its next start.
    EXPECT_EQ(Access::McpInfo(app).EndpointAddress(), "http://127.0.0.1:" + std::to_string(configured) + "/mcp");

    // Running on another port than the settings now hold: the address is the bound one.
    const int running = FreePort();
    const Status started = Access::Mcp(app).Start(running);
    ASSERT_TRUE(started) << started.Error();
    Access::Config(app).m_MCPPort = configured;
    Frames(1);
    const std::string address = "http://127.0.0.1:" + std::to_string(running) + "/mcp";
    EXPECT_EQ(Access::McpInfo(app).EndpointAddress(), address);
    EXPECT_FALSE(MCPServer::IsPortAvailable(running)) << "the server listens there";
    Activate(kInfo, "Copy");
    ASSERT_NE(ImGui::GetClipboardText(), nullptr);
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), address);
    Activate(kInfo, "Close");
    EXPECT_FALSE(Access::McpInfo(app).IsShown());
}

TEST_F(McpDialogsTest, PortsAreCheckedAndABusyPortIsReportedBeforeTheServerStops)
{
    const int first = FreePort();
    VeskApp& app = StartEditor(first);
    MCPServer& server = Access::Mcp(app);
    const Status started = server.Start(first);
    ASSERT_TRUE(started) << started.Error();
    Open(app, CommandId::MCPSettings);
    ASSERT_TRUE(Access::McpSettingsShown(app));
    EXPECT_STREQ(Access::McpPortText(app), std::to_string(first).c_str());

    // Text that is no port never reaches the settings.
    struct Case
    {
        const char* typed;
        const char* error;
    };
    for (const Case& c :
         {Case{"", "Invalid port number"}, Case{"abc", "Invalid port number"},
          Case{"0", "Port must be between 1 and 65535"}, Case{"70000", "Port must be between 1 and 65535"},
          Case{"99999999999", "Invalid port number"}})
    {
        Access::McpPortTyped(app, c.typed);
        EXPECT_EQ(Access::McpError(app), c.error) << c.typed;
        EXPECT_EQ(SavedPort(), first) << c.typed;
    }

    // A port another program holds is saved, said, and a restart onto it leaves the server running.
    BusyPort busy;
    ASSERT_TRUE(busy.Valid());
    Access::McpPortTyped(app, std::to_string(busy.Port()).c_str());
    EXPECT_EQ(Access::McpError(app), "");
    EXPECT_EQ(SavedPort(), busy.Port());
    EXPECT_NE(Access::McpPortWarning(app).find("is in use by another program"), std::string::npos);
    Activate(kSettings, "Restart");
    EXPECT_EQ(Access::McpError(app),
              "Failed to restart server: Port " + std::to_string(busy.Port()) + " is not available");
    EXPECT_EQ(server.GetStatus(), MCPServerStatus::Running);
    EXPECT_EQ(server.GetPort(), first);
    EXPECT_FALSE(MCPServer::IsPortAvailable(first)) << "still listening";

    // Start while running does nothing; Stop stops; Start on the busy port fails and says why.
    Activate(kSettings, "Start");
    EXPECT_EQ(server.GetPort(), first);
    Activate(kSettings, "Stop");
    EXPECT_EQ(server.GetStatus(), MCPServerStatus::Stopped);
    EXPECT_TRUE(MCPServer::IsPortAvailable(first)) << "the socket is closed";
    Activate(kSettings, "Stop"); // nothing to stop
    Activate(kSettings, "Start");
    EXPECT_EQ(Access::McpError(app),
              "Failed to start server: Port " + std::to_string(busy.Port()) + " is not available");

    // Once the port is free, Start takes it, and Restart on the same port comes back on it.
    busy.Release();
    Activate(kSettings, "Start");
    EXPECT_EQ(Access::McpError(app), "");
    ASSERT_EQ(server.GetStatus(), MCPServerStatus::Running);
    EXPECT_EQ(server.GetPort(), busy.Port());
    Activate(kSettings, "Restart");
    EXPECT_EQ(server.GetStatus(), MCPServerStatus::Running) << server.GetStateError();
    EXPECT_EQ(server.GetPort(), busy.Port());
    EXPECT_TRUE(Logged("MCP Server restarted from settings dialog"));
    EXPECT_FALSE(Access::Config(app).m_MCPServerEnabled) << "whether it starts with the program is not changed here";
}
} // namespace
