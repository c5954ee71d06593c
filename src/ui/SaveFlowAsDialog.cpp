/*
 * Asks for a name and an id and hands both to a save callback. Open fills the fields and records
 * which name the id was made from. Each frame then compares that record with the name field to
 * decide whether a new id is due, lowers the id, checks it and enables Save accordingly. The open
 * flow's id is fetched through a callback whenever it is needed, since that id alone may be reused
 * although it exists.
 */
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
                                   std::function<Status(const std::string&, const std::string&)> save)
    : Dialog({.size = {420, 260},
              .flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings,
              .closeButton = true}),
      m_Paths(paths), m_OpenFlowId(std::move(openFlowId)), m_Save(std::move(save))
{
}

void SaveFlowAsDialog::Open(const std::string& flowName)
{
    CopyToBuffer(m_Name, flowName);
    m_IdEdited = false;
    m_ProposedFor.clear();
    CopyToBuffer(m_Id, ProposeId(flowName));
    m_ProposedFor = flowName;
    m_Error.clear();
    Show();
}

// If "demo" and "demo-2" belong to other flows, the result is "demo-3". The suffix is always put
// on base, not on the last attempt, so "demo-2-3" cannot arise. The open flow's own id ends the
// search although it exists.
std::string SaveFlowAsDialog::ProposeId(const std::string& name) const
{
    // A name is free text; the id proposed for it follows the id rule and names no other flow.
    std::string id = FlowListWindow::IdFromName(name);
    if (id.empty())
        return id;
    const std::string* openFlowId = m_OpenFlowId();
    const FlowStore flows(m_Paths.m_FlowsDirectory);
    // The 12 bytes leave room for the dash, the ten digits of the largest int and the NUL, so a
    // suffixed id is not cut by the field.
    const std::string base = id.substr(0, kFieldSize - 12);
    for (int n = 2; flows.Exists(id) && !(openFlowId && id == *openFlowId); ++n)
        id = base + "-" + std::to_string(n);
    return id;
}


void SaveFlowAsDialog::RenderContent()
{
    const std::string* openFlowId = m_OpenFlowId();
    const std::string currentFlowId = openFlowId ? *openFlowId : std::string();
    ImGui::TextUnformatted(Tr("Flow Name:"));
    ImGui::InputText("##SaveFlowAsName", m_Name, kFieldSize);
    // Refers to the item drawn last, so it must be read before the next label is drawn.
    const bool nameActive = ImGui::IsItemActive();
    ImGui::TextUnformatted(Tr("Flow ID:"));
    // Edited by the user, the id is theirs; emptied, it follows the name again.
    if (ImGui::InputText("##SaveFlowAsId", m_Id, kFieldSize))
        m_IdEdited = m_Id[0] != '\0';
    const bool idActive = ImGui::IsItemActive();

    // The id follows the name (once its field is left) until the user edits the id.
    if (!nameActive && !idActive && !m_IdEdited && m_ProposedFor != m_Name)
    {
        // Recording the name makes the proposal, with its store lookups, run once per changed name
        // rather than in every frame.
        m_ProposedFor = m_Name;
        CopyToBuffer(m_Id, ProposeId(m_Name));
    }
    const std::string lowered = ToLowerAscii(m_Id);
    if (lowered != m_Id)
        CopyToBuffer(m_Id, lowered);

    const std::string id = m_Id;
    const bool valid = FlowListWindow::IsValidNewFlowId(id);
    // Looked up only for a valid id, so the format warning and this one do not appear together.
    const bool taken = valid && id != currentFlowId && FlowStore(m_Paths.m_FlowsDirectory).Exists(id);
    const bool named = m_Name[0] != '\0';
    const bool enabled = !taken && valid && named;
    // Save is disabled for a reason the user can see.
    const ImVec4 warning(1.0f, 0.5f, 0.0f, 1.0f);
    if (!named)
        ImGui::TextColored(warning, "%s", Tr("Name is required"));
    if (!valid)
        ImGui::TextColored(warning, "%s", Tr("Flow ID: lowercase, no spaces, only letters, numbers, - or _"));
    if (taken)
        ImGui::TextColored(warning, "%s", Tr("A flow with this ID already exists."));
    if (!m_Error.empty())
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "%s", m_Error.c_str());

    ImGui::BeginDisabled(!enabled);
    if (ImGui::Button(Tr("Save"), ImVec2(120, 0)) && enabled)
    {
        const Status saved = m_Save(id, m_Name);
        // After a failure the message stays until the next attempt or the next Open.
        m_Error = saved.Error();
        if (saved)
            Close();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(Tr("Cancel"), ImVec2(120, 0)))
        Close();
}
