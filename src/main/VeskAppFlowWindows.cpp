// The window through which the user manages flows: the Flow Manager, showing the flow list, whose
// requests arrive as commands. (The Select Flow modal shows the same list as a dialog.)
#include "main/VeskApp.h"

#include "core/LocalizationManager.h"
#include "core/Logger.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>

Status VeskApp::OpenFlowLocation(const std::string& id)
{
    if (!FlowStore::IsValidId(id))
        return Status::Ok();
    const std::string path = std::filesystem::absolute(Flows().DirectoryOf(id)).lexically_normal().string();
    // An absolute POSIX path already begins with the slash of the URL's empty host.
    const std::string url = "file://" + path;
    if (SDL_OpenURL(url.c_str()))
    {
        Logger::Instance().Info("Opened flow location in file explorer: " + path);
        return Status::Ok();
    }
    const std::string error = "Failed to open flow location in file explorer: " + path;
    Logger::Instance().Error(error);
    return Status::Failure(error);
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
