#pragma once

#include <functional>
#include <string>
#include <utility>

// The editor's main menu bar. Menu choices and shortcuts become request flags that the application
// reads after Render in the same frame and then clears with ClearRequests; the bar itself only opens
// web pages, logs the Undo and Redo requests and draws its About and Community dialogs. An entry
// whose web page the build does not name is shown disabled.
//
// The plugin menus and the AI platform entries of the Settings menu need the plugin manager and the
// AI platform manager; until the application has those services the bar behaves as with none set.
class MenuBar
{
public:
    MenuBar();

    void Render();
    void ClearRequests();

    // Tests see the pages the bar would open instead of a browser starting.
    void SetUrlOpenerForTesting(std::function<void(const std::string&)> opener) { m_OpenUrl = std::move(opener); }

    bool m_RequestNewFlow = false;
    bool m_RequestOpenFlow = false;
    bool m_RequestSaveFlow = false;
    bool m_RequestSaveFlowAs = false;
    bool m_RequestExportFlow = false;
    bool m_RequestImportFlow = false;
    bool m_RequestExitFlow = false;
    bool m_RequestFlowSettings = false;
    bool m_RequestApplicationSettings = false;
    bool m_RequestMCPInformation = false;
    bool m_RequestMCPSettings = false;
    bool m_RequestEnvironmentSettings = false;
    bool m_RequestOpenAISettings = false;
    bool m_RequestExit = false;
    bool m_ShowAbout = false;
    bool m_AboutPopupOpen = false;
    bool m_ShowCommunity = false;
    bool m_CommunityPopupOpen = false;
    bool m_RequestPluginSettings = false;
    std::string m_PluginSettingsName;
    // The open flow's name, written by the application before every Render; empty without a flow.
    std::string m_CurrentFlowName;
    // Web pages of Help > Documentation and the Community buttons, from the build; empty for none.
    std::string m_DocumentationUrl;
    std::string m_ForumUrl;
    std::string m_DiscordUrl;
    std::string m_DocsRepositoryUrl;

private:
    void HandleShortcuts();
    void RenderMenus();
    void RenderAboutDialog();
    void RenderCommunityDialog();
    void OpenUrl(const std::string& url) const;

    std::function<void(const std::string&)> m_OpenUrl;
};
