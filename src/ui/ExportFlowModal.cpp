/*
 * Lists the environment files found for a flow and turns the user's answer into a
 * ConfirmExportFlow command on the shared queue. Open stores the flow id that Answer later sends
 * as the command's target; all three buttons clear it, as does dismissing the dialog.
 */
#include "ui/ExportFlowModal.h"

#include "core/LocalizationManager.h"
#include "ui/CommandQueue.h"

#include <utility>

void ExportFlowModal::Open(const std::string& flowId, std::vector<std::string> environmentFiles)
{
    m_PendingFlowId = flowId;
    m_EnvironmentFiles = std::move(environmentFiles);
    Show();
}

std::string ExportFlowModal::PopupId() const { return std::string(Tr("Export Flow")) + "##ExportFlowPrompt"; }

void ExportFlowModal::RenderContent()
{
    std::string files;
    // The separator precedes each name but the first, so ".env" and ".env.local" become ".env,
    // .env.local".
    for (const std::string& file : m_EnvironmentFiles)
        files += (files.empty() ? "" : ", ") + file;
    ImGui::TextWrapped("%s %s", Tr("The flow's directory holds its environment file:"), files.c_str());
    ImGui::TextWrapped("%s", Tr("It usually holds secrets such as API keys and passwords. Anyone who gets the "
                                "archive can read them. Include it in the archive?"));
    ImGui::Spacing();
    if (ImGui::Button(Tr("Leave It Out"), ImVec2(140, 0)))
        Answer(false);
    ImGui::SameLine();
    if (ImGui::Button(Tr("Include It"), ImVec2(140, 0)))
        Answer(true);
    ImGui::SameLine();
    if (ImGui::Button(Tr("Cancel"), ImVec2(140, 0)))
    {
        Close();
        m_PendingFlowId.clear();
    }
}

void ExportFlowModal::Answer(bool includeEnvironment)
{
    Command command;
    command.id = CommandId::ConfirmExportFlow;
    command.source = CommandSource::Dialog;
    // The id must be copied into the command before it is cleared below.
    command.target = m_PendingFlowId;
    command.includeEnvironment = includeEnvironment;
    m_Commands.Post(std::move(command));
    Close();
    m_PendingFlowId.clear();
}
