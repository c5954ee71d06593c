#include "ui/DeleteFlowModal.h"

#include "core/LocalizationManager.h"

#include <imgui.h>

#include <cstdio>

void DeleteFlowModal::Open(const std::string& flowId)
{
    m_PendingFlowId = flowId;
    m_Show = true;
    m_OpenPopup = true;
}

void DeleteFlowModal::Finish()
{
    m_Show = false;
    m_PendingFlowId.clear();
}

void DeleteFlowModal::Render(const std::function<void(const std::string&)>& deleteFlow)
{
    if (!m_Show)
        return;
    const std::string popupId = std::string(Tr("Delete Flow")) + "##DeleteFlowPrompt";
    if (m_OpenPopup)
    {
        ImGui::OpenPopup(popupId.c_str());
        m_OpenPopup = false;
    }
    if (!ImGui::BeginPopupModal(popupId.c_str(), nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    {
        Finish();
        return;
    }
    char message[512];
    std::snprintf(message, sizeof(message), Tr("Delete flow '%s'? This cannot be undone."), m_PendingFlowId.c_str());
    ImGui::TextWrapped("%s", message);
    ImGui::Spacing();
    if (ImGui::Button(Tr("Yes"), ImVec2(120, 0)))
    {
        const std::string flowId = m_PendingFlowId;
        ImGui::CloseCurrentPopup();
        Finish();
        deleteFlow(flowId);
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("No"), ImVec2(120, 0)))
    {
        ImGui::CloseCurrentPopup();
        Finish();
    }
    ImGui::EndPopup();
}
