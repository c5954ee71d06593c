/*
 * Shows the export options for one conversation and passes the choice to a callback, without
 * producing or saving the export here. Open sets the conversation and defaults before showing the
 * dialog, RenderContent edits the two indices in place each frame, and Export hands them over with
 * the id.
 */
#include "assistant/ChatExportDialog.h"

#include "core/LocalizationManager.h"

ChatExportDialog::ChatExportDialog(Export onExport)
    : Dialog(
          {.placement = DialogStyle::Placement::Free, .flags = ImGuiWindowFlags_AlwaysAutoResize, .closeButton = true}),
      m_Export(std::move(onExport))
{
}

void ChatExportDialog::Open(const std::string& conversationId)
{
    m_ConversationId = conversationId;
    m_Structure = 0;
    m_Format = 0;
    Show();
}

std::string ChatExportDialog::PopupId() const { return Tr("Export Chat"); }

void ChatExportDialog::RenderContent()
{
    ImGui::TextWrapped("%s", Tr("Select export options:"));
    ImGui::Spacing();

    ImGui::TextUnformatted(Tr("Structure:"));
    ImGui::SameLine();
    // Combo takes its items as one string, each ended by a zero byte, with an empty item ending
    // the list; c_str() supplies that last zero. Item order must match ChatExport's values:
    // picking the second entry stores 1, which is Conversation.
    const std::string structures = std::string(Tr("Messages")) + '\0' + Tr("Conversation") + '\0';
    ImGui::Combo("##Structure", &m_Structure, structures.c_str());
    ImGui::Spacing();

    ImGui::TextUnformatted(Tr("Format:"));
    ImGui::SameLine();
    const std::string formats = std::string("CSV") + '\0' + "JSON" + '\0' + Tr("Text") + '\0';
    ImGui::Combo("##Format", &m_Format, formats.c_str());
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();

    if (ImGui::Button(Tr("Export")))
    {
        Close();
        if (m_Export)
            m_Export(m_ConversationId, m_Structure, m_Format);
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("Cancel")))
        Close();
}
