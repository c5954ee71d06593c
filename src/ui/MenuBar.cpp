/*
 * Turns the frame's shortcuts and menu clicks into commands on a queue while drawing the main menu
 * bar. Entries with a fixed command go through the command table, which is given the queue to post
 * to. The platform and plugin entries build their Command here instead, because each must carry a
 * target saying which platform or plugin was meant. The bar is rebuilt from its public members on
 * each call, so a change to them shows at the next Render.
 */
#include "ui/MenuBar.h"

#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "ui/CommandQueue.h"
#include "ui/CommandTable.h"
#include "ui/WebLinks.h"

#include <imgui.h>

void MenuBar::Render(const CommandTable& table, CommandQueue& commands)
{
    // Shortcuts are handled outside the menu code, so they work with every menu closed and even
    // when the bar itself is not drawn.
    table.PostShortcut(commands);
    RenderMenus(table, commands);
}

void MenuBar::RenderAIPlatformItems(const CommandTable& table, CommandQueue& commands)
{
    Logger& log = Logger::Instance();
    // Without a manager both the platform submenu and the OpenAI Settings entry are left out; with
    // a manager but no platforms the submenu still appears, empty.
    if (!m_HasAIPlatformManager)
    {
        log.Debug("MenuBar::Render() - AI Platform Manager not available");
        return;
    }
    log.Debug("MenuBar::Render() - AI Platform Manager available, platforms: " + std::to_string(m_AIPlatforms.size()) +
              ", current: " + m_ActiveAIPlatform);
    if (ImGui::BeginMenu(Tr("AI Provided")))
    {
        for (const AIPlatformEntry& platform : m_AIPlatforms)
        {
            // The label is the display name, but the check mark compares the internal name, which
            // is also what the command carries as its target.
            if (ImGui::MenuItem(platform.displayName.c_str(), nullptr, platform.name == m_ActiveAIPlatform,
                                table.IsEnabled(CommandId::SelectAIPlatform)))
            {
                log.Info("MenuBar::Render() - AI Platform selected: " + platform.name + " (" + platform.displayName +
                         ")");
                Command command;
                command.id = CommandId::SelectAIPlatform;
                command.target = platform.name;
                commands.Post(std::move(command));
            }
        }
        ImGui::EndMenu();
    }
    // Searched outside the submenu's block, so the settings entry below does not depend on the
    // submenu being open.
    bool hasOpenAI = false;
    for (const AIPlatformEntry& platform : m_AIPlatforms)
        hasOpenAI = hasOpenAI || platform.name == "openai";
    log.Debug(std::string("MenuBar::Render() - OpenAI platform registered: ") + (hasOpenAI ? "1" : "0"));
    // The order of the test matters: without an "openai" platform MenuItem is not called, so the
    // entry is absent rather than greyed out.
    if (hasOpenAI && table.MenuItem(CommandId::OpenAISettings, commands))
        log.Info("MenuBar::Render() - OpenAI Settings menu item clicked");
}

void MenuBar::RenderMenus(const CommandTable& table, CommandQueue& commands)
{
    // Dear ImGui wants EndMainMenuBar only after a BeginMainMenuBar that returned true; the same
    // holds for each BeginMenu and EndMenu below.
    if (!ImGui::BeginMainMenuBar())
        return;

    if (ImGui::BeginMenu(Tr("File")))
    {
        table.MenuItem(CommandId::Exit, commands);
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("Flow")))
    {
        table.MenuItem(CommandId::NewFlow, commands);
        table.MenuItem(CommandId::ShowFlowManager, commands);
        ImGui::Separator();
        table.MenuItem(CommandId::SaveFlow, commands);
        table.MenuItem(CommandId::SaveFlowAs, commands);
        ImGui::Separator();
        table.MenuItem(CommandId::ExportFlow, commands);
        table.MenuItem(CommandId::ImportFlow, commands);
        ImGui::Separator();
        table.MenuItem(CommandId::FlowSettings, commands);
        ImGui::Separator();
        table.MenuItem(CommandId::ExitFlow, commands);
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("Edit")))
    {
        table.MenuItem(CommandId::Undo, commands);
        table.MenuItem(CommandId::Redo, commands);
        ImGui::Separator();
        table.MenuItem(CommandId::Cut, commands);
        table.MenuItem(CommandId::Copy, commands);
        table.MenuItem(CommandId::Paste, commands);
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("View")))
    {
        ImGui::MenuItem(Tr("Toggle Panels"), nullptr, false, false);
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("Settings")))
    {
        table.MenuItem(CommandId::ApplicationSettings, commands);
        table.MenuItem(CommandId::EnvironmentSettings, commands);
        ImGui::Separator();
        RenderAIPlatformItems(table, commands);
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("AI")))
    {
        if (table.MenuItem(CommandId::MCPInformation, commands))
            Logger::Instance().Info("MenuBar::Render() - MCP Information menu item clicked");
        if (table.MenuItem(CommandId::MCPSettings, commands))
            Logger::Instance().Info("MenuBar::Render() - MCP Settings menu item clicked");
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("Help")))
    {
        table.MenuItem(CommandId::About, commands);
        table.MenuItem(CommandId::Documentation, commands);
        // The tooltip belongs to the last item drawn, so this must stay directly after the
        // Documentation entry. The "%s" keeps a percent sign in a translation from being read as a
        // format.
        if (!table.IsEnabled(CommandId::Documentation))
            ImGui::SetItemTooltip("%s", Tr(kNoAddressNote));
        table.MenuItem(CommandId::Community, commands);
        ImGui::EndMenu();
    }

    for (const PluginMenu& plugin : m_PluginMenus)
    {
        // The key scopes the ids, so two plugins with the same display name still get separate
        // menus. PopID stands outside the BeginMenu block because the push happens whether or not
        // the menu is open.
        ImGui::PushID(plugin.key.c_str());
        if (ImGui::BeginMenu(plugin.name.c_str()))
        {
            if (ImGui::MenuItem(Tr("Settings"), nullptr, false, table.IsEnabled(CommandId::PluginSettings)))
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
        const std::string shown = m_Status.empty() ? m_CurrentFlowName : m_Status + "   " + m_CurrentFlowName;
        const float textWidth = ImGui::CalcTextSize(shown.c_str()).x;
        // Places the text at the right end: with a bar 1000 wide, text 120 wide and a frame
        // padding of 4, the offset is 1000 - 120 - 8 = 872.
        ImGui::SameLine(ImGui::GetWindowWidth() - textWidth - ImGui::GetStyle().FramePadding.x * 2.0f);
        ImGui::TextUnformatted(shown.c_str());
    }

    ImGui::EndMainMenuBar();
}
