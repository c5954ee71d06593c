#include "ui/AboutDialog.h"

#include "core/LocalizationManager.h"
#include "ui/ProductLinks.h"

namespace
{
// Fixed place and size, applied every frame: the dialog cannot be moved or resized.
void PlaceCentred(float width, float height)
{
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
}
} // namespace

std::string AboutDialog::PopupId() const { return std::string(Tr("About")) + "##AboutDialog"; }

void AboutDialog::Place() const { PlaceCentred(350, 200); }

void AboutDialog::RenderContent()
{
    ImGui::TextUnformatted(Tr("VESK Interface"));
    ImGui::Spacing();
    ImGui::Text("%s %s", Tr("Version"), kProductVersion);
    ImGui::Spacing();
    ImGui::TextUnformatted(kCopyrightLine);
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - 100.0f) / 2.0f);
    if (ImGui::Button(Tr("Close"), ImVec2(100, 0)))
        Close();
}
