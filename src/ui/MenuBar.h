#pragma once

#include <string>
#include <vector>

class CommandQueue;
class CommandTable;

// The editor's main menu bar. Every menu choice and every shortcut becomes a command posted to the
// application's queue (see CommandTable for the entries, their keys and when they are enabled);
// the bar itself changes nothing. The Documentation entry is disabled, with a note, while the
// build names no web page for it.
//
// The plugin menus and the AI platform entries of the Settings menu are what the application writes
// into the members below; with none set the bar shows none.
class MenuBar
{
public:
    // Handles the shortcuts, then draws the bar.
    void Render(const CommandTable& table, CommandQueue& commands);

    // The open flow's name, written by the application before every Render; empty without a flow.
    std::string m_CurrentFlowName;
    // A short text about the open flow shown before its name (a save waiting for a run); empty: none.
    std::string m_Status;
    // One menu per loaded plugin that offers a settings schema, set by the application once the
    // plugins are loaded: its name, untranslated, with a "Settings" entry.
    struct PluginMenu
    {
        std::string key;
        std::string name;
    };
    std::vector<PluginMenu> m_PluginMenus;

    // The AI platforms of the Settings menu, written by the application before every Render once it
    // has its AI platform manager (m_HasAIPlatformManager): name and display name, in the manager's
    // order, and the active one's name.
    struct AIPlatformEntry
    {
        std::string name;
        std::string displayName;
    };
    bool m_HasAIPlatformManager = false;
    std::vector<AIPlatformEntry> m_AIPlatforms;
    std::string m_ActiveAIPlatform;

private:
    void RenderMenus(const CommandTable& table, CommandQueue& commands);
    void RenderAIPlatformItems(const CommandTable& table, CommandQueue& commands);
};
