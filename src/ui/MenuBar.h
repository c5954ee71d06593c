#pragma once

#include <string>

class CommandQueue;
class WebLinks;

// The editor's main menu bar. Every menu choice and every shortcut becomes a command posted to the
// application's queue (see CommandTable for the entries and their keys); the bar itself changes
// nothing. An entry whose web page the build does not name is shown disabled.
//
// The plugin menus and the AI platform entries of the Settings menu need the plugin manager and the
// AI platform manager; until the application has those services the bar behaves as with none set.
class MenuBar
{
public:
    // Handles the shortcuts, then draws the bar.
    void Render(CommandQueue& commands);

    // The open flow's name, written by the application before every Render; empty without a flow.
    std::string m_CurrentFlowName;
    // The build's web pages, set by the application; none means the Documentation entry is disabled.
    const WebLinks* m_WebLinks = nullptr;

private:
    void RenderMenus(CommandQueue& commands);
};
