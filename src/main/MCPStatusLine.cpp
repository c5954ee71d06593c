/*
 * Draws a label with the server's status text beside it and, when that text reports an error, the
 * error's details in red underneath.
 */
#include "main/MCPStatusLine.h"

#include "triggers/MCPServer.h"

#include <imgui.h>

#include <string>

void RenderMcpStatusLine(const MCPServer& server, const char* label)
{
    const std::string status = server.GetStatusText();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::TextUnformatted(status.c_str());
    const std::string lastError = server.GetStateError();
    // Searching backwards from position 0 makes this a test of the beginning: "Error: x" matches,
    // "No Error" does not.
    if (status.rfind("Error", 0) == 0 && !lastError.empty())
    {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.2f, 0.2f, 1.0f));
        ImGui::TextWrapped("%s", lastError.c_str());
        ImGui::PopStyleColor();
    }
}
