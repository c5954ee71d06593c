#include "ui/SaveFlowAsDialog.h"

#include "core/LocalizationManager.h"
#include "core/PathManager.h"
#include "core/TextCase.h"
#include "engine/FlowStore.h"
#include "ui/FlowListWindow.h"
#include "ui/TextBuffer.h"

#include <imgui.h>

#include <filesystem>
#include <system_error>
#include <utility>

SaveFlowAsDialog::SaveFlowAsDialog(const PathManager& paths, std::function<const std::string*()> openFlowId,
                                   std::function<std::string(const std::string&)> save)
    : m_Paths(paths), m_OpenFlowId(std::move(openFlowId)), m_Save(std::move(save))
{
}

void SaveFlowAsDialog::Open(const std::string& flowName)
{
    CopyToBuffer(m_Name, flowName);
    CopyToBuffer(m_Id, flowName);
    m_Error.clear();
    Show();
}

void SaveFlowAsDialog::Place() const
{
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(400, 180), ImGuiCond_Appearing);
}

void SaveFlowAsDialog::RenderContent()
{
    const std::string* openFlowId = m_OpenFlowId();
    const std::string currentFlowId = openFlowId ? *openFlowId : std::string();
    ImGui::TextUnformatted(Tr("Flow Name:"));
    ImGui::InputText("##SaveFlowAsName", m_Name, kFieldSize);
    const bool nameActive = ImGui::IsItemActive();
    ImGui::TextUnformatted(Tr("Flow ID:"));
    ImGui::InputText("##SaveFlowAsId", m_Id, kFieldSize);

    if (!nameActive && m_Id[0] == '\0' && m_Name[0] != '\0')
    {
        const std::string derived = FlowListWindow::IdFromName(m_Name);
        if (!derived.empty())
            CopyToBuffer(m_Id, derived);
    }
    const std::string lowered = ToLowerAscii(m_Id);
    if (lowered != m_Id)
        CopyToBuffer(m_Id, lowered);

    const std::string id = m_Id;
    const bool valid = FlowListWindow::IsValidNewFlowId(id);
    const bool taken = valid && id != currentFlowId && FlowStore(m_Paths.m_FlowsDirectory).Exists(id);
    const bool enabled = !taken && valid && m_Name[0] != '\0';
    if (taken)
        ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.0f, 1.0f), "%s", Tr("A flow with this ID already exists."));
    if (!m_Error.empty())
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "%s", m_Error.c_str());

    ImGui::BeginDisabled(!enabled);
    if (ImGui::Button(Tr("Save"), ImVec2(120, 0)) && enabled)
    {
        m_Error = m_Save(id);
        if (m_Error.empty())
            Close();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(Tr("Cancel"), ImVec2(120, 0)))
        Close();
}
