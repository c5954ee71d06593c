#include "ui/SaveChangesModal.h"

#include "core/LocalizationManager.h"

#include <imgui.h>

#include <cstdio>

void SaveChangesModal::Open()
{
    m_Show = true;
    m_OpenPopup = true;
    m_Error.clear();
}

void SaveChangesModal::Render(const std::string* flowName, const std::function<std::string()>& save,
                              const std::function<void()>& discard)
{
    if (!m_Show)
        return;
    // The question is also the popup's id, and so its title.
    char question[512];
    std::snprintf(question, sizeof(question), Tr("Save changes to \"%s\" before exiting?"),
                  flowName ? flowName->c_str() : "current flow");
    if (m_OpenPopup)
    {
        ImGui::OpenPopup(question);
        m_OpenPopup = false;
    }
    if (!ImGui::BeginPopupModal(question, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    {
        m_Show = false;
        return;
    }
    ImGui::TextWrapped("%s", question);
    if (!m_Error.empty())
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "%s", m_Error.c_str());
    ImGui::Spacing();
    if (ImGui::Button(Tr("Yes"), ImVec2(120, 0)))
    {
        m_Error = save();
        if (m_Error.empty())
        {
            ImGui::CloseCurrentPopup();
            m_Show = false;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("No"), ImVec2(120, 0)))
    {
        ImGui::CloseCurrentPopup();
        m_Show = false;
        m_Error.clear();
        discard();
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("Cancel"), ImVec2(120, 0)))
    {
        ImGui::CloseCurrentPopup();
        m_Show = false;
        m_Error.clear();
    }
    ImGui::EndPopup();
}
