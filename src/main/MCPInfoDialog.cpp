/*
 * Shows what a client needs to connect: the endpoint address with a copy button, the port, the
 * server's status and the tool names. Address and port both come from ShownPort, so they follow
 * the same choice between the bound and the configured port. Everything is read anew in each
 * frame, so a start or stop of the server shows up while the dialog is open.
 */
#include "main/MCPInfoDialog.h"

#include "core/ConfigManager.h"
#include "core/LocalizationManager.h"
#include "main/MCPStatusLine.h"
#include "triggers/MCPServer.h"

#include <imgui.h>

#include <vector>

std::string MCPInfoDialog::PopupId() const { return std::string(Tr("MCP Information")) + "##MCPInfoDialog"; }


int MCPInfoDialog::ShownPort() const
{
    // A running server's bound port wins over the setting, which may have been changed since the
    // start.
    if (m_Server.GetStatus() == MCPServerStatus::Running && m_Server.GetPort() != 0)
        return m_Server.GetPort();
    const int configured = m_Config.m_MCPPort;
    // A setting outside the port range, such as 0 or 70000, falls back to the default port.
    return configured >= 1 && configured <= 65535 ? configured : ConfigManager::kDefaultMcpPort;
}

std::string MCPInfoDialog::EndpointAddress() const { return MCPServer::EndpointUrl(ShownPort()); }

void MCPInfoDialog::RenderContent()
{
    // Kept for the whole frame, so that the text shown and the text copied are the same.
    const std::string address = EndpointAddress();
    ImGui::Spacing();
    ImGui::TextUnformatted(Tr("MCP URL:"));
    ImGui::SameLine();
    ImGui::TextUnformatted(address.c_str());
    ImGui::SameLine();
    if (ImGui::Button(Tr("Copy")))
        ImGui::SetClipboardText(address.c_str());
    if (m_Server.GetStatus() != MCPServerStatus::Running)
        ImGui::TextDisabled("%s", Tr("The server is not running: clients can connect once it has started."));

    ImGui::Spacing();
    ImGui::Text("%s %d", Tr("Port:"), ShownPort());
    ImGui::Spacing();
    RenderMcpStatusLine(m_Server, Tr("Server Status:"));

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextUnformatted(Tr("Activated MCP Tools available in the Current Version:"));
    ImGui::Spacing();
    const std::vector<std::string> tools = m_Server.GetToolNames();
    if (tools.empty())
    {
        ImGui::TextDisabled("%s", Tr("No tools available"));
    }
    else if (ImGui::BeginListBox("##MCPTools", ImVec2(-1.0f, 150.0f)))
    {
        // The result is ignored and nothing is marked as selected: the rows are there to be read.
        for (const std::string& tool : tools)
            ImGui::Selectable(tool.c_str(), false);
        ImGui::EndListBox();
    }

    ImGui::Spacing();
    RenderCloseButton();
}
