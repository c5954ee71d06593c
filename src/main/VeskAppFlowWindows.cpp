// The windows through which the user picks and manages flows: the Flow Manager and the Select Flow
// modal, each showing the flow list, whose requests arrive as commands.
#include "main/VeskApp.h"

#include "core/LocalizationManager.h"
#include "core/Logger.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>

std::string VeskApp::OpenFlowLocation(const std::string& id)
{
    if (!FlowStore::IsValidId(id))
        return "";
    const std::string path = std::filesystem::absolute(Flows().DirectoryOf(id)).lexically_normal().string();
    // An absolute POSIX path already begins with the slash of the URL's empty host.
    const std::string url = "file://" + path;
    if (SDL_OpenURL(url.c_str()))
    {
        Logger::Instance().Info("Opened flow location in file explorer: " + path);
        return "";
    }
    const std::string error = "Failed to open flow location in file explorer: " + path;
    Logger::Instance().Error(error);
    return error;
}

void VeskApp::RenderFlowManager()
{
    const ImGuiIO& io = ImGui::GetIO();
    const float menuHeight = ImGui::GetFrameHeight();
    ImGui::SetNextWindowPos(ImVec2(0.0f, menuHeight), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x, io.DisplaySize.y - menuHeight), ImGuiCond_Always);
    if (ImGui::Begin("Flow Manager", nullptr,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse))
    {
        m_FlowListWindow.m_OpenFlowName = m_CurrentFlow ? m_CurrentFlow->name : std::string();
        m_FlowListWindow.RenderWindow(m_Commands, CommandSource::FlowManager);
    }
    ImGui::End();
}

void VeskApp::RenderSelectFlowModal()
{
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(
        ImVec2(std::max(500.0f, io.DisplaySize.x * 0.6f), std::max(400.0f, io.DisplaySize.y * 0.7f)),
        ImGuiCond_Appearing);
    if (m_OpenFlowSelectionPopup)
    {
        ImGui::OpenPopup("Select Flow");
        m_OpenFlowSelectionPopup = false;
    }
    if (ImGui::BeginPopupModal("Select Flow", nullptr,
                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings))
    {
        ImGui::TextWrapped("%s", Tr("Select an existing flow or create a new one to continue."));
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        m_FlowListWindow.m_OpenFlowName.clear();
        m_FlowListWindow.RenderEmbedded(m_Commands, CommandSource::FlowSelection);
        // An open or a create ends flow selection, whether or not it succeeded.
        RunCommands();
        if (!m_ShowFlowSelection)
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    else if (!m_OpenFlowSelectionPopup)
    {
        m_ShowFlowSelection = false;
    }
}
