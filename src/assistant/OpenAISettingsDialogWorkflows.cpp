/*
 * Lets the user choose which flows the model may call as functions, and under what name and
 * description. Edits collect in m_WorkflowConfigs and in two maps of texts, all keyed by flow id,
 * and reach the manager only through SaveWorkflowConfigurations. Loading replaces the
 * configurations with the manager's own and fills the gaps by analysing flows from
 * m_AvailableWorkflows, so that list has to be refreshed first.
 */
#include "assistant/OpenAISettingsDialog.h"

#include <imgui.h>

#include "assistant/OpenAIManager.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "ui/TextBuffer.h"

namespace
{
// "name (type)" for each pin with a known type, else the name, joined with ", ".
std::string PinList(const std::vector<std::string>& pins, const std::map<std::string, std::string>& types)
{
    std::string text;
    for (const std::string& pin : pins)
    {
        // For pins "a" and "b" with only "a" typed as string, the result is "a (string), b".
        if (!text.empty())
            text += ", ";
        text += pin;
        const auto type = types.find(pin);
        if (type != types.end())
            text += " (" + type->second + ")";
    }
    return text;
}

void WorkflowSpacer()
{
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}
} // namespace

void OpenAISettingsDialog::RefreshWorkflowList()
{
    if (m_OpenAIManager)
        m_AvailableWorkflows = m_OpenAIManager->GetAvailableWorkflows();
}

void OpenAISettingsDialog::LoadWorkflowConfigurations()
{
    if (!m_OpenAIManager)
        return;
    // Replaces the working copy, so edits not yet saved are lost here, also when the user presses
    // "Refresh Workflows".
    m_WorkflowConfigs = m_OpenAIManager->GetWorkflowConfigs();
    for (const auto& [id, config] : m_WorkflowConfigs)
    {
        m_FunctionNameEdits[id] = config.functionName;
        m_DescriptionEdits[id] = config.description;
    }
    // Flows the manager has no configuration for get a proposal from the analysis. One that cannot
    // be analysed gets no entry here; RenderWorkflowRow makes an empty one when it draws the row.
    for (const std::string& id : m_AvailableWorkflows)
    {
        if (m_WorkflowConfigs.count(id) > 0)
            continue;
        WorkflowFunctionConfig config;
        if (!m_OpenAIManager->AnalyzeWorkflow(id, config))
            continue;
        m_FunctionNameEdits[id] = config.functionName;
        m_DescriptionEdits[id] = config.description;
        m_WorkflowConfigs[id] = std::move(config);
    }
}

void OpenAISettingsDialog::RenderWorkflowFunctionsTab()
{
    if (!m_OpenAIManager)
    {
        ImGui::TextUnformatted(Tr("OpenAI Manager not available"));
        return;
    }
    ImGui::Spacing();
    if (ImGui::Button(Tr("Refresh Workflows")))
    {
        RefreshWorkflowList();
        LoadWorkflowConfigurations();
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("Save All")))
        SaveWorkflowConfigurations();
    if (!m_WorkflowError.empty())
        ImGui::TextColored(ImVec4(1.0f, 0.2f, 0.2f, 1.0f), "%s", m_WorkflowError.c_str());
    WorkflowSpacer();
    ImGui::TextUnformatted(Tr("Available Workflows:"));
    ImGui::Spacing();
    if (m_AvailableWorkflows.empty())
    {
        ImGui::TextDisabled("%s", Tr("No workflows with OpenAITriggered nodes found"));
        return;
    }
    // Drawing a row may add entries to the maps but leaves this list alone, so the loop stays
    // valid.
    for (const std::string& id : m_AvailableWorkflows)
    {
        RenderWorkflowRow(id);
        WorkflowSpacer();
    }
}

void OpenAISettingsDialog::RenderWorkflowRow(const std::string& id)
{
    // Creates a default entry if the flow has none. The reference stays good while other entries
    // are added, since std::map does not move its elements.
    WorkflowFunctionConfig& config = m_WorkflowConfigs[id];
    if (m_FunctionNameEdits.count(id) == 0)
    {
        m_FunctionNameEdits[id] = config.functionName;
        m_DescriptionEdits[id] = config.description;
    }
    // Puts the row's widgets under the flow's id; without it the "Analyze" buttons of different
    // rows would share one ImGui id.
    ImGui::PushID(id.c_str());
    bool enabled = config.enabled;
    if (ImGui::Checkbox(("##Enable" + id).c_str(), &enabled))
        config.enabled = enabled;
    ImGui::SameLine();
    ImGui::TextUnformatted(id.c_str());

    if (config.enabled)
    {
        ImGui::Indent();
        ImGui::TextUnformatted(Tr("Function Name:"));
        // ImGui edits a plain char array, so one is filled from the map in each frame and copied
        // back on a change. It has room for 255 characters and the closing zero.
        char name[kFunctionNameSize];
        CopyToBuffer(name, m_FunctionNameEdits[id]);
        if (ImGui::InputText(("##FuncName" + id).c_str(), name, sizeof(name)))
            config.functionName = m_FunctionNameEdits[id] = name;

        ImGui::TextUnformatted(Tr("Description:"));
        char description[kDescriptionSize];
        CopyToBuffer(description, m_DescriptionEdits[id]);
        // A width of -FLT_MIN makes ImGui stretch the field to the right edge of the window.
        if (ImGui::InputTextMultiline(("##Desc" + id).c_str(), description, sizeof(description),
                                      ImVec2(-FLT_MIN, 60.0f)))
            config.description = m_DescriptionEdits[id] = description;

        if (!config.inputPins.empty())
        {
            ImGui::TextUnformatted(Tr("Inputs:"));
            ImGui::SameLine();
            ImGui::TextDisabled("%s", PinList(config.inputPins, config.pinTypes).c_str());
        }
        if (!config.outputPins.empty())
        {
            ImGui::TextUnformatted(Tr("Outputs:"));
            ImGui::SameLine();
            ImGui::TextDisabled("%s", PinList(config.outputPins, config.pinTypes).c_str());
        }
        if (ImGui::Button(Tr("Analyze")))
            AnalyzeRow(id);
        ImGui::Unindent();
    }
    ImGui::PopID();
}

void OpenAISettingsDialog::AnalyzeRow(const std::string& id)
{
    WorkflowFunctionConfig analysed;
    // The analysis goes into a local first, so a failure leaves the row's settings and texts as
    // they were. On success it overwrites a name and description typed by the user.
    if (!m_OpenAIManager->AnalyzeWorkflow(id, analysed))
        return;
    // The user's choice to offer the flow stays; the analysis says nothing about it.
    WorkflowFunctionConfig& config = m_WorkflowConfigs[id];
    analysed.enabled = config.enabled;
    config = analysed;
    m_FunctionNameEdits[id] = analysed.functionName;
    m_DescriptionEdits[id] = analysed.description;
}

void OpenAISettingsDialog::SaveWorkflowConfigurations()
{
    if (!m_OpenAIManager)
        return;
    m_WorkflowError.clear();
    std::string refused;
    // Walks the configurations and not the listed flows, so a registered flow missing from the
    // list is handled too. One refusal does not stop the rest: its id joins the message, as in "a,
    // b", and the loop goes on.
    for (auto& [id, config] : m_WorkflowConfigs)
    {
        const auto name = m_FunctionNameEdits.find(id);
        if (name != m_FunctionNameEdits.end())
            config.functionName = name->second;
        const auto description = m_DescriptionEdits.find(id);
        if (description != m_DescriptionEdits.end())
            config.description = description->second;
        // An unticked flow is withdrawn from the manager, so clearing the box takes effect only
        // with "Save All".
        if (config.enabled)
        {
            // The manager refuses a name the model could not call, or a flow that is gone.
            if (!m_OpenAIManager->RegisterWorkflowFunction(config))
                refused += (refused.empty() ? "" : ", ") + id;
        }
        else
            m_OpenAIManager->UnregisterWorkflowFunction(id);
    }
    if (!refused.empty())
    {
        Logger::Instance().Warn("OpenAISettingsDialog::SaveWorkflowConfigurations() - Not offered to the model: " +
                                refused);
        m_WorkflowError =
            std::string(Tr("Not offered (the function name may hold only letters, digits and _): ")) + refused;
    }
    Logger::Instance().Info("Workflow configurations saved");
}
