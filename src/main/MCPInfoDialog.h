#pragma once

#include "ui/Dialog.h"

#include <string>

class ConfigManager;
class MCPServer;

// What to give an MCP client: the endpoint address, the port, the server's status and its tools.
// While the server runs the address is the one it bound; otherwise the one it will bind at its
// next start.
class MCPInfoDialog : public Dialog
{
public:
    MCPInfoDialog(MCPServer& server, ConfigManager& config)
        : Dialog(
              {.size = {500, 400}, .flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove, .closeButton = true}),
          m_Server(server),
          m_Config(config)
    {
    }

    void Open() { Show(); }
    const char* Name() const override { return "MCPInfoDialog"; }
    // The address shown and copied.
    std::string EndpointAddress() const;

protected:
    std::string PopupId() const override;
    void RenderContent() override;

private:
    int ShownPort() const;

    MCPServer& m_Server;
    ConfigManager& m_Config;
};
