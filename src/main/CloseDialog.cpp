#include "main/CloseDialog.h"

#include "core/ConfigManager.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"

#include <imgui.h>

#include <exception>

CloseDialog::CloseDialog(ConfigManager& config, std::string settingsFile)
    : m_Config(config), m_SettingsFile(std::move(settingsFile))
{
}

bool CloseDialog::Render()
{
    if (m_RequestedLastFrame && !m_Show)
        m_PopupOpened = false;
    m_RequestedLastFrame = m_Show;
    if (!m_Show)
        return false;

    const char* popupId = "Close Application";
    if (!m_PopupOpened)
    {
        ImGui::OpenPopup(popupId);
        m_PopupOpened = true;
    }
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(400, 150), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal(popupId, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove))
        return false;
    bool confirmed = false;
    ImGui::TextUnformatted(Tr("Do you wish to Close the Application?"));
    ImGui::Spacing();
    ImGui::Checkbox(Tr("Do not ask again"), &m_DoNotAskAgain);
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 250.0f);
    if (ImGui::Button(Tr("Yes"), ImVec2(100, 0)))
    {
        if (m_DoNotAskAgain)
        {
            m_Config.m_DoNotAskOnClose = true;
            try
            {
                m_Config.Save(m_SettingsFile);
            }
            catch (const std::exception& e)
            {
                Logger::Instance().Error(std::string("Failed to save config to vesk.ini: ") + e.what());
            }
        }
        m_Show = false;
        ImGui::CloseCurrentPopup();
        m_PopupOpened = false;
        confirmed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("Cancel"), ImVec2(100, 0)))
    {
        m_Show = false;
        m_DoNotAskAgain = false;
        ImGui::CloseCurrentPopup();
        m_PopupOpened = false;
    }
    ImGui::EndPopup();
    return confirmed;
}
