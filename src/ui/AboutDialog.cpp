/*
 * Fills the About popup with fixed text lines and the shared Close button; ImGui hides the id's
 * "##" part from the title.
 */
#include "ui/AboutDialog.h"

#include "core/LocalizationManager.h"
#include "ui/ProductLinks.h"

std::string AboutDialog::PopupId() const { return std::string(Tr("About")) + "##AboutDialog"; }

void AboutDialog::RenderContent()
{
    ImGui::TextUnformatted(Tr("VESK Interface"));
    ImGui::Spacing();
    ImGui::Text("%s %s", Tr("Version"), kProductVersion);
    ImGui::Spacing();
    ImGui::TextUnformatted(kCopyrightLine);
    ImGui::Spacing();
    RenderCloseButton();
}
