#include "ui/MenuBar.h"

#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "ui/CommandQueue.h"
#include "ui/CommandTable.h"
#include "ui/WebLinks.h"

#include <imgui.h>

using CommandTable::MenuItem;

void MenuBar::Render(CommandQueue& commands)
{
    CommandTable::PostShortcut(commands);
    RenderMenus(commands);
}

void MenuBar::RenderMenus(CommandQueue& commands)
{
    if (!ImGui::BeginMainMenuBar())
        return;

    if (ImGui::BeginMenu(Tr("File")))
    {
        MenuItem(CommandId::Exit, commands);
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("Flow")))
    {
        MenuItem(CommandId::NewFlow, commands);
        MenuItem(CommandId::ShowFlowManager, commands);
        ImGui::Separator();
        MenuItem(CommandId::SaveFlow, commands);
        MenuItem(CommandId::SaveFlowAs, commands);
        ImGui::Separator();
        MenuItem(CommandId::ExportFlow, commands);
        MenuItem(CommandId::ImportFlow, commands);
        ImGui::Separator();
        MenuItem(CommandId::FlowSettings, commands);
        ImGui::Separator();
        MenuItem(CommandId::ExitFlow, commands);
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("Edit")))
    {
        MenuItem(CommandId::Undo, commands);
        MenuItem(CommandId::Redo, commands);
        ImGui::Separator();
        MenuItem(CommandId::Cut, commands);
        MenuItem(CommandId::Copy, commands);
        MenuItem(CommandId::Paste, commands);
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("View")))
    {
        ImGui::MenuItem(Tr("Toggle Panels"), nullptr, false, false);
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("Settings")))
    {
        MenuItem(CommandId::ApplicationSettings, commands);
        MenuItem(CommandId::EnvironmentSettings, commands);
        ImGui::Separator();
        // The "AI Provided" platform list and "OpenAI Settings" join here with the AI platform manager.
        Logger::Instance().Debug("MenuBar::Render() - AI Platform Manager not available");
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("AI")))
    {
        if (MenuItem(CommandId::MCPInformation, commands))
            Logger::Instance().Info("MenuBar::Render() - MCP Information menu item clicked");
        if (MenuItem(CommandId::MCPSettings, commands))
            Logger::Instance().Info("MenuBar::Render() - MCP Settings menu item clicked");
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("Help")))
    {
        MenuItem(CommandId::About, commands);
        const bool documented = m_WebLinks && !m_WebLinks->m_DocumentationUrl.empty();
        MenuItem(CommandId::Documentation, commands, documented);
        if (!documented)
            ImGui::SetItemTooltip("%s", Tr(kNoAddressNote));
        MenuItem(CommandId::Community, commands);
        ImGui::EndMenu();
    }

    for (const PluginMenu& plugin : m_PluginMenus)
    {
        ImGui::PushID(plugin.key.c_str());
        if (ImGui::BeginMenu(plugin.name.c_str()))
        {
            if (ImGui::MenuItem(Tr("Settings")))
            {
                Command command;
                command.id = CommandId::PluginSettings;
                command.target = plugin.key;
                commands.Post(std::move(command));
            }
            ImGui::EndMenu();
        }
        ImGui::PopID();
    }

    if (!m_CurrentFlowName.empty())
    {
        const float textWidth = ImGui::CalcTextSize(m_CurrentFlowName.c_str()).x;
        ImGui::SameLine(ImGui::GetWindowWidth() - textWidth - ImGui::GetStyle().FramePadding.x * 2.0f);
        ImGui::TextUnformatted(m_CurrentFlowName.c_str());
    }

    ImGui::EndMainMenuBar();
}
