/*
 * Ends a dialog's content with a centred, 100-pixel-wide button that closes the dialog.
 */
#include "ui/InfoDialog.h"

#include "core/LocalizationManager.h"


void InfoDialog::RenderCloseButton()
{
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - 100.0f) / 2.0f);
    if (ImGui::Button(Tr("Close"), ImVec2(100, 0)))
        Close();
}
