/*
 * Draws the shared flow list inside a modal and closes it in the frame in which the list posts an
 * open or create command.
 */
#include "ui/FlowSelectionModal.h"

#include "core/LocalizationManager.h"
#include "ui/CommandQueue.h"
#include "ui/FlowListWindow.h"

#include <algorithm>

FlowSelectionModal::FlowSelectionModal(FlowListWindow& list, CommandQueue& commands, const bool& active)
    : Dialog({.size = {500, 400},
              .displayShare = {0.6f, 0.7f},
              .flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings}),
      m_List(list),
      m_Commands(commands),
      m_Active(active)
{
}

void FlowSelectionModal::RenderContent()
{
    ImGui::TextWrapped("%s", Tr("Select an existing flow or create a new one to continue."));
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    // With no name set, the list leaves out its way back to an open flow.
    m_List.m_OpenFlowName.clear();
    // Commands may already be waiting: with 2 pending before and 3 after, only the third is
    // examined.
    const size_t before = m_Commands.Pending().size();
    m_List.RenderEmbedded(m_Commands, CommandSource::FlowSelection);
    const auto& posted = m_Commands.Pending();
    if (std::any_of(posted.begin() + static_cast<std::ptrdiff_t>(before), posted.end(), [](const Command& command) {
            return command.id == CommandId::OpenFlow || command.id == CommandId::CreateFlow;
        }))
        Close();
}
