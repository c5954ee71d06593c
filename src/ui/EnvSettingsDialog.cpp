/*
 * Edits two sets of variables in one tabbed popup: the flow's .env file and a live
 * EnvironmentManager. Open resets what the last visit left and loads the file; each frame then
 * draws the selected tab and applies a confirmed delete or an add once the table has been drawn.
 * Both tabs share the pending delete, the revealed keys and the two input buffers, so text typed
 * in one tab also stands in the other. The flow tab edits a copy and adopts it after a successful
 * save, while the application tab changes its manager directly.
 */
#include "ui/EnvSettingsDialog.h"

#include "core/EnvironmentManager.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "engine/SecretMask.h"

#include <imgui.h>

#include <filesystem>
#include <utility>
#include <vector>

void EnvSettingsDialog::Open(EnvironmentManager* appEnvironment, const std::string& flowDirectory)
{
    m_AppEnvironment = appEnvironment;
    m_HasFlow = !flowDirectory.empty();
    m_Error.clear();
    // The warned key and value may keep old text, because they are read only while this flag is
    // set.
    m_ReferenceWarning = false;
    // Secrets shown on the last visit are masked again.
    m_Revealed.clear();
    m_DeleteTable.clear();
    m_DeleteKey.clear();
    m_NewKeyBuffer[0] = '\0';
    m_NewValueBuffer[0] = '\0';
    // Starting from a new EnvFile drops the previous flow's variables. If the load fails,
    // m_HasFlow goes back to false, so the tab offers no table or add row that could write over a
    // file it could not read.
    m_FlowFile = EnvFile();
    if (m_HasFlow && !m_FlowFile.Load(std::filesystem::path(flowDirectory) / ".env", &m_Error))
        m_HasFlow = false;
    Show();
}

std::string EnvSettingsDialog::PopupId() const
{
    // ImGui hides the text from "##" on but hashes the whole string, so the popup's id changes
    // with the translated title.
    return std::string(Tr("Environment Settings")) + "##EnvSettingsDialog";
}


void EnvSettingsDialog::RenderContent()
{
    if (ImGui::BeginTabBar("EnvSettingsTabs"))
    {
        if (ImGui::BeginTabItem(Tr("Flow Environment")))
        {
            RenderFlowTable();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem(Tr("Application Environment")))
        {
            RenderAppTable();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    if (!m_Error.empty())
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "%s", m_Error.c_str());
    RenderCloseButton();
}

bool EnvSettingsDialog::RenderRow(const std::string& name, const std::string& key, const std::string& value)
{
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(key.c_str());
    ImGui::TableNextColumn();
    const bool secret = SecretMask::IsSecretKey(key);
    if (secret && !m_Revealed.count(key))
    {
        ImGui::TextUnformatted("********");
        ImGui::SameLine();
        // The button labels are the same in each row, so the table name and key after "##" keep
        // their ids apart, as in "##show_flow_TOKEN".
        if (ImGui::SmallButton((std::string(Tr("Show")) + "##show_" + name + "_" + key).c_str()))
            m_Revealed.insert(key);
    }
    else
    {
        ImGui::TextUnformatted(value.c_str());
        if (secret)
        {
            ImGui::SameLine();
            if (ImGui::SmallButton((std::string(Tr("Hide")) + "##hide_" + name + "_" + key).c_str()))
                m_Revealed.erase(key);
        }
    }
    ImGui::TableNextColumn();
    return ImGui::SmallButton(("X##del_" + name + "_" + key).c_str());
}

bool EnvSettingsDialog::RenderDeleteQuestion(const std::string& name)
{
    // The pending delete belongs to one table: with m_DeleteTable at "app", the flow tab draws no
    // question.
    if (m_DeleteTable != name || m_DeleteKey.empty())
        return false;
    ImGui::AlignTextToFramePadding();
    ImGui::Text("%s %s?", Tr("Delete the variable"), m_DeleteKey.c_str());
    ImGui::SameLine();
    const bool confirmed = ImGui::Button((std::string(Tr("Delete")) + "##confirm_delete_" + name).c_str());
    ImGui::SameLine();
    if (ImGui::Button((std::string(Tr("Keep")) + "##keep_" + name).c_str()))
    {
        m_DeleteTable.clear();
        m_DeleteKey.clear();
    }
    // After a confirmation the key is still set, because the caller needs it for the removal and
    // clears it afterwards.
    return confirmed;
}

bool EnvSettingsDialog::RenderAddRow(const std::string& name)
{
    ImGui::Spacing();
    ImGui::TextUnformatted(Tr("Add New Variable"));
    ImGui::Separator();
    ImGui::SetNextItemWidth(200);
    ImGui::InputText(("##newkey_" + name).c_str(), m_NewKeyBuffer, kKeySize);
    ImGui::SameLine();
    ImGui::TextUnformatted("=");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(250);
    // A secret is masked while it is typed too.
    const ImGuiInputTextFlags flags = SecretMask::IsSecretKey(m_NewKeyBuffer) ? ImGuiInputTextFlags_Password : 0;
    ImGui::InputText(("##newvalue_" + name).c_str(), m_NewValueBuffer, kValueSize, flags);
    ImGui::SameLine();
    // The button comes first in the condition so that it is drawn even with an empty key; pressing
    // it then does nothing.
    return ImGui::Button((std::string(Tr("Add")) + "##add_" + name).c_str()) && m_NewKeyBuffer[0] != '\0';
}

namespace
{
// The child window is open whatever this returns, so the caller must call EndChild in both cases,
// but EndTable only after true.
bool BeginVariableTable(const std::string& name)
{
    ImGui::BeginChild(("EnvVarsList_" + name).c_str(), ImVec2(0, 250), ImGuiChildFlags_Borders);
    if (!ImGui::BeginTable(("EnvTable_" + name).c_str(), 3,
                           ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders))
        return false;
    ImGui::TableSetupColumn(Tr("Key"), ImGuiTableColumnFlags_WidthStretch, 0.3f);
    ImGui::TableSetupColumn(Tr("Value"), ImGuiTableColumnFlags_WidthStretch, 0.6f);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 60.0f);
    ImGui::TableHeadersRow();
    return true;
}
} // namespace

void EnvSettingsDialog::RenderFlowTable()
{
    if (!m_HasFlow)
    {
        ImGui::TextDisabled("%s", Tr("No environment available"));
        return;
    }
    if (BeginVariableTable("flow"))
    {
        for (const auto& [key, value] : m_FlowFile.Variables())
            if (RenderRow("flow", key, value))
            {
                // The click is only recorded here. The removal waits for the confirmation, which
                // is handled outside the loop over the variables.
                m_DeleteTable = "flow";
                m_DeleteKey = key;
            }
        ImGui::EndTable();
    }
    ImGui::EndChild();
    std::vector<std::string> deleted;
    if (RenderDeleteQuestion("flow"))
    {
        // The question is closed before the save is tried, so after a failed save the variable is
        // still listed and its delete button must be pressed again.
        deleted.push_back(m_DeleteKey);
        m_DeleteKey.clear();
    }
    bool add = RenderAddRow("flow");
    bool confirmed = false;
    // This comparison has to follow RenderAddRow, which may have changed the buffers in this
    // frame; otherwise an edited value could pass under a warning given for the old one.
    if (m_ReferenceWarning && (m_WarnedKey != m_NewKeyBuffer || m_WarnedValue != m_NewValueBuffer))
        m_ReferenceWarning = false;
    if (m_ReferenceWarning)
    {
        ImGui::TextColored(ImVec4(1.0f, 0.8f, 0.2f, 1.0f), "%s",
                           Tr("The value holds $NAME or ${NAME}: runs read that part replaced by the variable's "
                              "value, not as typed. Save it anyway?"));
        confirmed = ImGui::Button((std::string(Tr("Save anyway")) + "##confirm_flow").c_str());
        ImGui::SameLine();
        if (ImGui::Button((std::string(Tr("Cancel")) + "##unconfirm_flow").c_str()))
            m_ReferenceWarning = false;
    }
    // No quoting keeps "$NAME" from the loader's expansion, so such a value is saved only once the
    // user has been told.
    if (add && !confirmed && EnvironmentManager::HoldsReference(m_NewValueBuffer))
    {
        m_ReferenceWarning = true;
        m_WarnedKey = m_NewKeyBuffer;
        m_WarnedValue = m_NewValueBuffer;
        add = false;
    }
    // For the value "$HOME/x", the first "Add" raises the warning and add becomes false, so
    // nothing is saved. In a later frame "Save anyway" sets confirmed, which turns add true here
    // without a second press of "Add".
    add = add || confirmed;
    if (deleted.empty() && !add)
        return;

    // The change is kept only once the file holds it; otherwise the file, the table and the typed
    // fields stay as they were and the reason is shown.
    EnvFile edited = m_FlowFile;
    std::string error;
    for (const std::string& key : deleted)
        edited.Remove(key);
    // A refused key or value returns before Save, and the edited copy is simply dropped.
    if (add && !edited.Set(m_NewKeyBuffer, m_NewValueBuffer, &error))
    {
        m_Error = error;
        return;
    }
    if (!edited.Save(&error))
    {
        m_Error = std::string(Tr("Could not save the environment file:")) + " " + error;
        Logger::Instance().Error("Failed to save environment file " + edited.Path().string() + ": " + error);
        return;
    }
    m_FlowFile = std::move(edited);
    m_Error.clear();
    Logger::Instance().Info("Saved environment file " + m_FlowFile.Path().string());
    // A deletion alone leaves the input fields untouched, so a half-typed variable survives it.
    if (add)
    {
        m_ReferenceWarning = false;
        m_NewKeyBuffer[0] = '\0';
        m_NewValueBuffer[0] = '\0';
    }
}

// The same table, question and add row as the flow tab, but changes go straight to the manager:
// there is no file to save and no warning about references.
void EnvSettingsDialog::RenderAppTable()
{
    if (!m_AppEnvironment)
    {
        ImGui::TextDisabled("%s", Tr("No environment available"));
        return;
    }
    if (BeginVariableTable("app"))
    {
        for (const auto& [key, value] : m_AppEnvironment->GetAll())
            if (RenderRow("app", key, value))
            {
                m_DeleteTable = "app";
                m_DeleteKey = key;
            }
        ImGui::EndTable();
    }
    ImGui::EndChild();
    if (RenderDeleteQuestion("app"))
    {
        m_AppEnvironment->Remove(m_DeleteKey);
        m_DeleteKey.clear();
    }
    if (RenderAddRow("app"))
    {
        m_AppEnvironment->Set(m_NewKeyBuffer, m_NewValueBuffer);
        m_NewKeyBuffer[0] = '\0';
        m_NewValueBuffer[0] = '\0';
    }
}
