#pragma once

#include "ui/Dialog.h"

#include <string>

class ConfigManager;
class MCPServer;

// The MCP server's port, saved into the settings once the field is left or Enter pressed, and the buttons that start, stop
// and restart the server. Whether the server starts with the application is the Application
// Settings window's to say; this dialog never changes it.
class MCPSettingsDialog : public Dialog
{
public:
    static constexpr size_t kPortSize = 32;

    MCPSettingsDialog(MCPServer& server, ConfigManager& config, std::string settingsFile)
        : Dialog(
              {.size = {450, 300}, .flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove, .closeButton = true}),
          m_Server(server),
          m_Config(config),
          m_SettingsFile(std::move(settingsFile))
    {
    }

    // Takes the port from the server, then from the settings, and shows the dialog.
    void Open();
    const char* Name() const override { return "MCPSettingsDialog"; }

protected:
    std::string PopupId() const override;
    void RenderContent() override;

private:
    friend struct VeskAppTestAccess;

    void ChangePort(const char* text);
    void StartServer();
    void StopServer();
    void RestartServer();
    // Saves the port; a failure is shown with the other errors.
    void SavePort();

    MCPServer& m_Server;
    ConfigManager& m_Config;
    std::string m_SettingsFile;
    int m_Port = 42000;
    char m_PortBuffer[kPortSize] = "42000";
    std::string m_Error;
    // A valid port that another program holds: saved, but said.
    std::string m_PortWarning;
};
