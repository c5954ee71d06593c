// The node menu's "History" tab: the open flow's past runs, newest first.
#include "ui/NodeMenu.h"

#include "core/LocalizationManager.h"

#include <imgui.h>

#include <mutex>
#include <string>

namespace
{
const ImVec4 kSuccessColor(0.0f, 1.0f, 0.0f, 1.0f);
const ImVec4 kFailureColor(1.0f, 0.0f, 0.0f, 1.0f);
const ImVec4 kErrorTextColor(1.0f, 0.5f, 0.5f, 1.0f);

// The labels of one frame, translated once rather than once per entry.
struct HistoryLabels
{
    const char* timestamp;
    const char* trigger;
    const char* success;
    const char* failure;
    const char* nodesExecuted;
};

void RenderHistoryEntry(const ExecutionHistoryEntry& entry, size_t position, const HistoryLabels& labels,
                        std::string& scratch)
{
    // The position keeps apart runs with equal timestamps and trigger nodes; a newer run moves every
    // older one down, so their open states do not follow them.
    scratch = "HistoryEntry_";
    scratch += std::to_string(position);
    scratch += '_';
    scratch += entry.timestamp;
    scratch += '_';
    scratch += std::to_string(entry.triggerNodeId);
    ImGui::PushID(scratch.c_str(), scratch.c_str() + scratch.size());

    scratch = entry.timestamp;
    if (!entry.triggerType.empty())
    {
        scratch += " - ";
        scratch += entry.triggerType;
    }
    if (entry.triggerNodeId > 0)
    {
        scratch += " (Node ";
        scratch += std::to_string(entry.triggerNodeId);
        scratch += ')';
    }
    const ImVec4& outcomeColor = entry.success ? kSuccessColor : kFailureColor;
    ImGui::PushStyleColor(ImGuiCol_Text, outcomeColor);
    const bool open = ImGui::CollapsingHeader(scratch.c_str(), ImGuiTreeNodeFlags_None);
    ImGui::PopStyleColor();

    if (open)
    {
        ImGui::Indent();
        ImGui::Text("%s %s", labels.timestamp, entry.timestamp.c_str());
        ImGui::Text("%s %s", labels.trigger, entry.triggerType.c_str());
        if (entry.triggerNodeId > 0)
            ImGui::Text("Trigger Node ID: %d", entry.triggerNodeId);
        ImGui::TextColored(outcomeColor, "%s", entry.success ? labels.success : labels.failure);
        ImGui::Text("%s %d", labels.nodesExecuted, entry.nodeCount);
        if (!entry.success && !entry.errorMessage.empty())
        {
            ImGui::Separator();
            ImGui::TextUnformatted("Error:");
            ImGui::PushStyleColor(ImGuiCol_Text, kErrorTextColor);
            ImGui::TextWrapped("%s", entry.errorMessage.c_str());
            ImGui::PopStyleColor();
        }
        ImGui::Unindent();
        ImGui::Separator();
    }
    ImGui::PopID();
}
} // namespace

void NodeMenu::RenderExecutionHistoryPanel()
{
    LocalizationManager& texts = LocalizationManager::Instance();
    ImGui::TextUnformatted(texts.TranslateCStr("Execution History"));
    ImGui::Separator();
    if (!m_Flow)
    {
        m_HistoryShown.clear();
        m_HistoryFlowSerial = 0;
        ImGui::TextUnformatted(texts.TranslateCStr("No flow loaded"));
        return;
    }

    // Never wait for a run: while one holds the flow, the history read before it stands.
    {
        std::unique_lock<std::recursive_mutex> lock(m_Flow->lock.Mutex(), std::try_to_lock);
        if (lock.owns_lock())
        {
            m_HistoryShown = m_Flow->executionHistory;
            m_HistoryFlowSerial = m_Flow->instanceTag.Serial();
        }
        else if (m_HistoryFlowSerial != m_Flow->instanceTag.Serial())
        {
            m_HistoryShown.clear(); // another flow's history must not stand for this one's
        }
    }
    if (m_HistoryShown.empty())
    {
        ImGui::TextUnformatted(texts.TranslateCStr("No execution history available"));
        return;
    }

    const HistoryLabels labels{texts.TranslateCStr("Timestamp:"), texts.TranslateCStr("Trigger:"),
                               texts.TranslateCStr("Status: Success"), texts.TranslateCStr("Status: Failure"),
                               texts.TranslateCStr("Nodes Executed:")};
    if (ImGui::BeginChild("ExecutionHistoryList", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None))
    {
        std::string scratch;
        const size_t count = m_HistoryShown.size();
        for (size_t i = 0; i < count; ++i)
            RenderHistoryEntry(m_HistoryShown[count - 1 - i], i, labels, scratch);
    }
    ImGui::EndChild();
}
