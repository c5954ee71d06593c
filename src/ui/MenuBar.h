#pragma once

#include <string>
#include <vector>

class CommandQueue;
class WebLinks;

// The editor's main menu bar. Every menu choice and every shortcut becomes a command posted to the
// application's queue (see CommandTable for the entries and their keys); the bar itself changes
// nothing. An entry whose web page the build does not name is shown disabled.
//
// The AI platform entries of the Settings menu need the AI platform manager; until the application
// has it the bar behaves as with none set.
class MenuBar
{
public:
    // Handles the shortcuts, then draws the bar.
    void Render(CommandQueue& commands);

    // The open flow's name, written by the application before every Render; empty without a flow.
    std::string m_CurrentFlowName;
    // The build's web pages, set by the application; none means the Documentation entry is disabled.
    const WebLinks* m_WebLinks = nullptr;
    // One menu per loaded plugin that offers a settings schema, set by the application once the
    // plugins are loaded: its name, untranslated, with a "Settings" entry.
    struct PluginMenu
    {
        std::string key;
        std::string name;
    };
    std::vector<PluginMenu> m_PluginMenus;

private:
    void RenderMenus(CommandQueue& commands);
};
