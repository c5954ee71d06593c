/*
 * Edits a flow's name and log level in its own fields and hands both to m_Apply on OK; Open fills
 * them afresh each time.
 */
#include "ui/FlowSettingsDialog.h"

#include "core/LocalizationManager.h"
#include "ui/TextBuffer.h"

#include <imgui.h>

void FlowSettingsDialog::Open(const std::string& flowName, int32_t logLevel)
{
    CopyToBuffer(m_FlowNameBuffer, flowName);
    m_LogLevel = logLevel;
    // A level outside 0 to 3 is displayed as Info, but m_LogLevel keeps it: opened with 7, OK
    // passes 7 on unless another entry is picked.
    m_LogLevelIndex = logLevel >= 0 && logLevel <= 3 ? logLevel : 2;
    Show();
}

std::string FlowSettingsDialog::PopupId() const { return std::string(Tr("Flow Settings")) + "##FlowSettingsDialog"; }


void FlowSettingsDialog::RenderContent()
{
    ImGui::TextUnformatted(Tr("Flow Name:"));
    ImGui::InputText("##FlowName", m_FlowNameBuffer, kNameSize);
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();

    ImGui::TextUnformatted(Tr("Log Level:"));
    // The order matters, as the index is the level itself.
    const char* levels[] = {Tr("Error"), Tr("Warn"), Tr("Info"), Tr("Debug")};
    if (ImGui::Combo("##LogLevel", &m_LogLevelIndex, levels, IM_ARRAYSIZE(levels)))
        m_LogLevel = m_LogLevelIndex;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();

    if (ImGui::Button(Tr("OK"), ImVec2(120, 0)))
    {
        m_Apply(m_FlowNameBuffer, m_LogLevel);
        Close();
    }
    ImGui::SetItemDefaultFocus();
    ImGui::SameLine();
    if (ImGui::Button(Tr("Cancel"), ImVec2(120, 0)))
        Close();
}
