/*
 * Asks for confirmation before the program ends. Yes stores a ticked "Do not ask again", closes
 * the dialog and posts the quit command, while Cancel drops the tick and closes. Nothing is ended
 * here: quitting is left to whatever handles the posted command.
 */
#include "main/CloseDialog.h"

#include "core/ConfigManager.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "ui/CommandQueue.h"

#include <exception>

CloseDialog::CloseDialog(ConfigManager& config, std::string settingsFile, CommandQueue& commands)
    : Dialog({.size = {400, 150}, .flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove}), m_Config(config), m_SettingsFile(std::move(settingsFile)), m_Commands(commands)
{
}

// A request while the question is up keeps it as it is.
void CloseDialog::Open()
{
    if (!IsShown())
        Show();
}


void CloseDialog::RenderContent()
{
    ImGui::TextUnformatted(Tr("Do you wish to Close the Application?"));
    ImGui::Spacing();
    ImGui::Checkbox(Tr("Do not ask again"), &m_DoNotAskAgain);
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 250.0f);
    if (ImGui::Button(Tr("Yes"), ImVec2(100, 0)))
    {
        // An unticked box writes nothing, so this dialog can switch the setting on but never off.
        if (m_DoNotAskAgain)
        {
            m_Config.m_DoNotAskOnClose = true;
            // An exception from the save is logged and goes no further, so the quit below still
            // happens.
            try
            {
                m_Config.Save(m_SettingsFile);
            }
            catch (const std::exception& e)
            {
                Logger::Instance().Error(std::string("Failed to save config to vesk.ini: ") + e.what());
            }
        }
        Close();
        m_Commands.Post(CommandId::Quit, CommandSource::Dialog);
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("Cancel"), ImVec2(100, 0)))
    {
        // The tick is a member and outlives the popup; without this reset it would still be set at
        // the next question.
        m_DoNotAskAgain = false;
        Close();
    }
}
