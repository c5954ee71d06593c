/*
 * Asks whether to delete the flow given to Open; "Yes" only posts a command carrying its id, and
 * the deletion is left to whoever handles that command.
 */
#include "ui/DeleteFlowModal.h"

#include "core/LocalizationManager.h"
#include "ui/CommandQueue.h"

#include <cstdio>

void DeleteFlowModal::Open(const std::string& flowId)
{
    m_PendingFlowId = flowId;
    Show();
}

std::string DeleteFlowModal::PopupId() const { return std::string(Tr("Delete Flow")) + "##DeleteFlowPrompt"; }

void DeleteFlowModal::RenderContent()
{
    char message[512];
    // A message beyond 511 characters is cut to fit the buffer.
    std::snprintf(message, sizeof(message), Tr("Delete flow '%s'? This cannot be undone."), m_PendingFlowId.c_str());
    ImGui::TextWrapped("%s", message);
    ImGui::Spacing();
    if (ImGui::Button(Tr("Yes"), ImVec2(120, 0)))
    {
        Command command;
        command.id = CommandId::ConfirmDeleteFlow;
        command.source = CommandSource::Dialog;
        command.target = m_PendingFlowId;
        m_Commands.Post(std::move(command));
        Close();
        // Close does not call OnDismissed, so the id is cleared here, after the command took its
        // copy.
        m_PendingFlowId.clear();
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("No"), ImVec2(120, 0)))
    {
        Close();
        m_PendingFlowId.clear();
    }
}
