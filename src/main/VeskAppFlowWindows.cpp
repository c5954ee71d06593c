// The windows through which the user picks and manages flows: the Flow Manager, the Select Flow
// modal, and the delete, save-changes and Save Flow As modals. Each ends in a flow command.
#include "main/VeskApp.h"

#include "core/LocalizationManager.h"
#include "core/Logger.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>

bool VeskApp::HandleFlowListRequests(bool fromSelectionModal)
{
    FlowListWindow& list = m_FlowListWindow;
    Logger& logger = Logger::Instance();
    if (list.m_OpenRequested)
    {
        const std::string id = list.m_SelectedFlowId;
        if (!fromSelectionModal)
            logger.Info("Flow selected from list: " + id);
        list.Reset();
        OpenFlow(id);
        if (fromSelectionModal)
            logger.Debug("Flow opened from selection modal");
        return true;
    }
    if (list.m_CreateRequested)
    {
        const std::string name = list.m_CreateFlowName;
        const std::string id = list.m_CreateFlowId;
        if (!fromSelectionModal)
            logger.Info("Create flow requested from list");
        list.Reset();
        NewFlow(name, id);
        if (fromSelectionModal)
            logger.Debug("Flow creation requested from selection modal");
        return true;
    }
    if (list.m_DeleteRequested)
    {
        m_DeleteFlowModal.Open(list.m_FlowIdToDelete);
        list.Reset();
        return false;
    }
    if (list.m_OpenInExplorerRequested)
    {
        const std::string id = list.m_SelectedFlowId;
        list.Reset();
        OpenFlowLocation(id);
    }
    return false;
}

void VeskApp::OpenFlowLocation(const std::string& id)
{
    if (!FlowStore::IsValidId(id))
        return;
    const std::string path = std::filesystem::absolute(Flows().DirectoryOf(id)).lexically_normal().string();
    // An absolute POSIX path already begins with the slash of the URL's empty host.
    const std::string url = "file://" + path;
    if (SDL_OpenURL(url.c_str()))
        Logger::Instance().Info("Opened flow location in file explorer: " + path);
    else
        Logger::Instance().Error("Failed to open flow location in file explorer: " + path);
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
        m_FlowListWindow.RenderWindow();
        HandleFlowListRequests(false);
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
        m_FlowListWindow.RenderEmbedded();
        // The modal closes after an open or a create, whether or not it succeeded.
        if (HandleFlowListRequests(true))
        {
            m_ShowFlowSelection = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    else if (!m_OpenFlowSelectionPopup)
    {
        m_ShowFlowSelection = false;
    }
}

void VeskApp::RenderFlowModals()
{
    if (m_SaveChangesModal.IsShown())
    {
        m_SaveChangesModal.Render(
            m_CurrentFlow ? &m_CurrentFlow->name : nullptr,
            [this] {
                // A failed save keeps the flow open, and the question shows why.
                std::string error = SaveFlow();
                if (error.empty())
                    CloseFlow();
                return error;
            },
            [this] { CloseFlow(); });
    }
    if (m_DeleteFlowModal.IsShown())
        m_DeleteFlowModal.Render([this](const std::string& id) { DeleteFlow(id); });
    if (m_SaveFlowAsDialog.IsShown())
        m_SaveFlowAsDialog.Render(m_CurrentFlow != nullptr, m_CurrentFlowId, m_PathManager,
                                  [this](const std::string& id) { return SaveFlowAs(id); });
}
