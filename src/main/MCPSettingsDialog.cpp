/*
 * Edits the MCP server's port and controls the running server. A typed port goes through
 * ChangePort, which checks it, keeps it in m_Port and saves it; Start and Restart then use m_Port,
 * not the text in the field. Changing the port does not touch a running server, which keeps its
 * old port until it is restarted. Failures share m_Error, while m_PortWarning is kept apart for a
 * port that was accepted but is taken.
 */
#include "main/MCPSettingsDialog.h"

#include "core/ConfigManager.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "main/MCPStatusLine.h"
#include "main/PortText.h"
#include "triggers/MCPServer.h"
#include "ui/TextBuffer.h"

#include <imgui.h>

#include <exception>

namespace
{
constexpr ImVec4 kRed(1.0f, 0.0f, 0.0f, 1.0f);

bool InPortRange(int port) { return port >= 1 && port <= 65535; }
} // namespace

void MCPSettingsDialog::Open()
{
    // Later choices override earlier ones: the default, then the server's port, then the setting,
    // each only if in range. With the server on 5000 and a setting of 6000 the field shows 6000;
    // with a setting of 0 it shows 5000.
    m_Port = ConfigManager::kDefaultMcpPort;
    if (InPortRange(m_Server.GetPort()))
        m_Port = m_Server.GetPort();
    if (InPortRange(m_Config.m_MCPPort))
        m_Port = m_Config.m_MCPPort;
    CopyToBuffer(m_PortBuffer, std::to_string(m_Port));
    m_Error.clear();
    m_PortWarning.clear();
    Show();
}

std::string MCPSettingsDialog::PopupId() const { return std::string(Tr("MCP Settings")) + "##MCPSettingsDialog"; }


void MCPSettingsDialog::SavePort()
{
    m_Config.m_MCPPort = m_Port;
    // Save can fail by returning false or by throwing. An exception leaves this false, so both
    // ways end in the message below, and the new port stays in m_Config either way.
    bool saved = false;
    try
    {
        saved = m_Config.Save(m_SettingsFile);
    }
    catch (const std::exception& e)
    {
        Logger::Instance().Error(std::string("Failed to save config to ") + m_SettingsFile + ": " + e.what());
    }
    if (!saved)
        m_Error = std::string(Tr("The port could not be saved to")) + " " + m_SettingsFile + "; " +
                  Tr("it is used until the program ends.");
}

// A refused text leaves m_Port and the settings as they were, so Start and Restart go on using the
// last accepted port while the field still shows what was typed.
void MCPSettingsDialog::ChangePort(const char* text)
{
    int port = 0;
    m_PortWarning.clear();
    switch (ReadPortText(text, port))
    {
    case PortTextResult::NotANumber:
        m_Error = Tr("Invalid port number");
        return;
    case PortTextResult::OutOfRange:
        m_Error = Tr("Port must be between 1 and 65535");
        return;
    case PortTextResult::Valid:
        break;
    }
    m_Port = port;
    // Cleared before SavePort, which may put its own failure into m_Error; clearing afterwards
    // would hide it.
    m_Error.clear();
    SavePort();
    Logger::Instance().Info("MCP Server port updated from settings dialog to " + std::to_string(port));
    // The server's own port is taken by the server itself.
    const bool ownPort = m_Server.GetStatus() == MCPServerStatus::Running && m_Server.GetPort() == port;
    // With the server running on 5000, entering 5000 skips the probe, while entering 5001 is
    // probed. The port is already saved by now, so the outcome affects only the warning.
    if (!ownPort && !MCPServer::IsPortAvailable(port))
        m_PortWarning = std::string(Tr("Port")) + " " + std::to_string(port) + " " +
                        Tr("is in use by another program: the server cannot start on it now.");
}

void MCPSettingsDialog::StartServer()
{
    if (m_Server.GetStatus() == MCPServerStatus::Running)
        return;
    if (const Status started = m_Server.Start(m_Port); !started)
    {
        m_Error = std::string(Tr("Failed to start server: ")) + started.Error();
        return;
    }
    // Reached only after a successful start, so a port the server could not start on is not saved
    // from here.
    m_Error.clear();
    SavePort();
    Logger::Instance().Info("MCP Server started from settings dialog");
}

void MCPSettingsDialog::StopServer()
{
    if (m_Server.GetStatus() != MCPServerStatus::Running)
        return;
    m_Server.Stop();
    Logger::Instance().Info("MCP Server stopped from settings dialog");
}

void MCPSettingsDialog::RestartServer()
{
    // Unlike Start and Stop, this does not look at the status first and leaves a server that is
    // not running to Restart itself.
    if (const Status restarted = m_Server.Restart(m_Port); !restarted)
    {
        // Returning here keeps m_PortWarning in view, as a port held by another program may be the
        // cause.
        m_Error = std::string(Tr("Failed to restart server: ")) + restarted.Error();
        return;
    }
    m_Error.clear();
    m_PortWarning.clear();
    SavePort();
    Logger::Instance().Info("MCP Server restarted from settings dialog");
}

void MCPSettingsDialog::RenderContent()
{
    ImGui::Spacing();
    ImGui::TextUnformatted(Tr("Port:"));
    // The field is handled before the buttons below, so a port taken in this frame is already in
    // m_Port when one of them is pressed.
    ImGui::InputText("##MCPSettingsPort", m_PortBuffer, kPortSize);
    // Taken once the field is left or Enter pressed: the keys on the way to a port spell other ports.
    if (ImGui::IsItemDeactivatedAfterEdit())
        ChangePort(m_PortBuffer);
    if (!m_Error.empty())
        ImGui::TextColored(kRed, "%s", m_Error.c_str());
    if (!m_PortWarning.empty())
        ImGui::TextColored(kRed, "%s", m_PortWarning.c_str());

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextUnformatted(Tr("Server Controls:"));
    ImGui::Spacing();
    RenderMcpStatusLine(m_Server, Tr("Current Server Status:"));
    // Shows the server's own port rather than m_Port, as the two differ after a port change until
    // the restart.
    if (m_Server.GetStatus() == MCPServerStatus::Running)
        ImGui::Text("%s %s", Tr("Listening on"), MCPServer::EndpointUrl(m_Server.GetPort()).c_str());

    ImGui::Spacing();
    if (ImGui::Button(Tr("Start"), ImVec2(100, 0)))
        StartServer();
    ImGui::SameLine();
    if (ImGui::Button(Tr("Stop"), ImVec2(100, 0)))
        StopServer();
    ImGui::SameLine();
    if (ImGui::Button(Tr("Restart"), ImVec2(100, 0)))
        RestartServer();

    ImGui::Spacing();
    RenderCloseButton();
}
