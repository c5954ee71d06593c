#include "ui/MenuBar.h"

#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "ui/ProductLinks.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <utility>

namespace
{
void LogUndo() { Logger::Instance().Info("Undo requested (not yet implemented)"); }

void LogRedo() { Logger::Instance().Info("Redo requested (not yet implemented)"); }

void CentredCloseButton(bool& show, bool& popupOpen)
{
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - 100.0f) / 2.0f);
    if (ImGui::Button(Tr("Close"), ImVec2(100, 0)))
    {
        show = false;
        popupOpen = false;
        ImGui::CloseCurrentPopup();
    }
}

// Shown beside an entry whose web page the build does not name.
constexpr const char* kNoAddressNote = "No web address was set for this build";

void PlaceCentred(float width, float height)
{
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
}
} // namespace

MenuBar::MenuBar()
    : m_DocumentationUrl(kDocumentationUrl),
      m_ForumUrl(kForumUrl),
      m_DiscordUrl(kDiscordUrl),
      m_DocsRepositoryUrl(kDocsRepositoryUrl)
{
}

// A page nobody configured is never opened, whatever asks for it.
void MenuBar::OpenUrl(const std::string& url) const
{
    if (url.empty())
        return;
    if (m_OpenUrl)
        m_OpenUrl(url);
    else
        SDL_OpenURL(url.c_str());
}

void MenuBar::ClearRequests()
{
    m_RequestNewFlow = false;
    m_RequestOpenFlow = false;
    m_RequestSaveFlow = false;
    m_RequestSaveFlowAs = false;
    m_RequestExportFlow = false;
    m_RequestImportFlow = false;
    m_RequestExitFlow = false;
    m_RequestFlowSettings = false;
    m_RequestApplicationSettings = false;
    m_RequestMCPInformation = false;
    m_RequestMCPSettings = false;
    m_RequestEnvironmentSettings = false;
    m_RequestOpenAISettings = false;
    m_RequestExit = false;
    m_RequestPluginSettings = false;
}

void MenuBar::Render()
{
    HandleShortcuts();
    RenderMenus();
    RenderAboutDialog();
    RenderCommunityDialog();
}

// Only while no item is active, so typing in a text field never triggers a shortcut.
void MenuBar::HandleShortcuts()
{
    if (ImGui::IsAnyItemActive())
        return;
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.KeyCtrl && !io.KeySuper)
        return;
    const bool shift = io.KeyShift;
    const bool s = ImGui::IsKeyPressed(ImGuiKey_S, false);
    const bool z = ImGui::IsKeyPressed(ImGuiKey_Z, false);
    const bool y = ImGui::IsKeyPressed(ImGuiKey_Y, false);
    if (!shift && s)
        m_RequestSaveFlow = true;
    else if (shift && s)
        m_RequestSaveFlowAs = true;
    else if (!shift && z)
        LogUndo();
    else if ((y && !shift) || (z && shift))
        LogRedo();
}

void MenuBar::RenderMenus()
{
    if (!ImGui::BeginMainMenuBar())
        return;

    if (ImGui::BeginMenu(Tr("File")))
    {
        if (ImGui::MenuItem(Tr("Exit"), "Alt+F4"))
            m_RequestExit = true;
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("Flow")))
    {
        if (ImGui::MenuItem(Tr("New Flow"), "Ctrl+N"))
            m_RequestNewFlow = true;
        if (ImGui::MenuItem(Tr("Open Flow"), "Ctrl+O"))
            m_RequestOpenFlow = true;
        ImGui::Separator();
        if (ImGui::MenuItem(Tr("Save Flow"), "Ctrl+S"))
            m_RequestSaveFlow = true;
        if (ImGui::MenuItem(Tr("Save Flow As..."), "Ctrl+Shift+S"))
            m_RequestSaveFlowAs = true;
        ImGui::Separator();
        if (ImGui::MenuItem(Tr("Export Flow")))
            m_RequestExportFlow = true;
        if (ImGui::MenuItem(Tr("Import Flow")))
            m_RequestImportFlow = true;
        ImGui::Separator();
        if (ImGui::MenuItem(Tr("Flow Settings")))
            m_RequestFlowSettings = true;
        ImGui::Separator();
        if (ImGui::MenuItem(Tr("Exit Flow")))
            m_RequestExitFlow = true;
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("Edit")))
    {
        if (ImGui::MenuItem(Tr("Undo"), "Ctrl+Z"))
            LogUndo();
        if (ImGui::MenuItem(Tr("Redo"), "Ctrl+Y"))
            LogRedo();
        ImGui::Separator();
        ImGui::MenuItem(Tr("Cut"), "Ctrl+X", false, false);
        ImGui::MenuItem(Tr("Copy"), "Ctrl+C", false, false);
        ImGui::MenuItem(Tr("Paste"), "Ctrl+V", false, false);
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("View")))
    {
        ImGui::MenuItem(Tr("Toggle Panels"), nullptr, false, false);
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("Settings")))
    {
        if (ImGui::MenuItem(Tr("Application Settings")))
            m_RequestApplicationSettings = true;
        if (ImGui::MenuItem(Tr("Environment Settings")))
            m_RequestEnvironmentSettings = true;
        ImGui::Separator();
        // The "AI Provided" platform list and "OpenAI Settings" join here with the AI platform manager.
        Logger::Instance().Debug("MenuBar::Render() - AI Platform Manager not available");
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("AI")))
    {
        if (ImGui::MenuItem(Tr("MCP Information")))
        {
            Logger::Instance().Info("MenuBar::Render() - MCP Information menu item clicked");
            m_RequestMCPInformation = true;
        }
        if (ImGui::MenuItem(Tr("MCP Settings")))
        {
            Logger::Instance().Info("MenuBar::Render() - MCP Settings menu item clicked");
            m_RequestMCPSettings = true;
        }
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu(Tr("Help")))
    {
        if (ImGui::MenuItem(Tr("About")))
            m_ShowAbout = true;
        if (ImGui::MenuItem(Tr("Documentation"), nullptr, false, !m_DocumentationUrl.empty()))
            OpenUrl(m_DocumentationUrl);
        if (m_DocumentationUrl.empty())
            ImGui::SetItemTooltip("%s", Tr(kNoAddressNote));
        if (ImGui::MenuItem(Tr("Community")))
            m_ShowCommunity = true;
        ImGui::EndMenu();
    }

    // One menu per loaded plugin with a settings schema joins here with the plugin manager.

    if (!m_CurrentFlowName.empty())
    {
        const float textWidth = ImGui::CalcTextSize(m_CurrentFlowName.c_str()).x;
        ImGui::SameLine(ImGui::GetWindowWidth() - textWidth - ImGui::GetStyle().FramePadding.x * 2.0f);
        ImGui::TextUnformatted(m_CurrentFlowName.c_str());
    }

    ImGui::EndMainMenuBar();
}

void MenuBar::RenderAboutDialog()
{
    const std::string popupId = std::string(Tr("About")) + "##AboutDialog";
    if (m_ShowAbout && !m_AboutPopupOpen)
    {
        ImGui::OpenPopup(popupId.c_str());
        m_AboutPopupOpen = true;
    }
    PlaceCentred(350, 200);
    if (ImGui::BeginPopupModal(popupId.c_str(), &m_ShowAbout, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove))
    {
        ImGui::TextUnformatted(Tr("VESK Interface"));
        ImGui::Spacing();
        ImGui::Text("%s %s", Tr("Version"), kProductVersion);
        ImGui::Spacing();
        ImGui::TextUnformatted(kCopyrightLine);
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        CentredCloseButton(m_ShowAbout, m_AboutPopupOpen);
        ImGui::EndPopup();
    }
    else if (!m_ShowAbout && m_AboutPopupOpen)
    {
        // Closed with the title-bar button: choosing About again must open it again.
        m_AboutPopupOpen = false;
    }
}

void MenuBar::RenderCommunityDialog()
{
    const std::string popupId = std::string(Tr("Community")) + "##CommunityDialog";
    if (m_ShowCommunity && !m_CommunityPopupOpen)
    {
        ImGui::OpenPopup(popupId.c_str());
        m_CommunityPopupOpen = true;
    }
    PlaceCentred(400, 250);
    if (ImGui::BeginPopupModal(popupId.c_str(), &m_ShowCommunity, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove))
    {
        const std::pair<const char*, const std::string*> links[] = {
            {"Forums", &m_ForumUrl},
            {"Join our Discord", &m_DiscordUrl},
            {"Help with docs/translations", &m_DocsRepositoryUrl},
        };
        bool anyMissing = false;
        for (const auto& [label, url] : links)
        {
            anyMissing = anyMissing || url->empty();
            ImGui::BeginDisabled(url->empty());
            if (ImGui::Button(Tr(label), ImVec2(-1, 0)))
                OpenUrl(*url);
            ImGui::EndDisabled();
            ImGui::Spacing();
        }
        if (anyMissing)
        {
            ImGui::TextDisabled("%s", Tr(kNoAddressNote));
            ImGui::Spacing();
        }
        ImGui::Separator();
        ImGui::Spacing();
        CentredCloseButton(m_ShowCommunity, m_CommunityPopupOpen);
        ImGui::EndPopup();
    }
    else if (!m_ShowCommunity && m_CommunityPopupOpen)
    {
        m_CommunityPopupOpen = false;
    }
}
