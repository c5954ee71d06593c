#include "ui/InfoDialog.h"

#include "core/LocalizationManager.h"

void InfoDialog::Place() const
{
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(m_Width, m_Height), ImGuiCond_Always);
}

void InfoDialog::RenderCloseButton()
{
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - 100.0f) / 2.0f);
    if (ImGui::Button(Tr("Close"), ImVec2(100, 0)))
        Close();
}
