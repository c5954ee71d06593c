// Drawing the bound flow's nodes and links on the canvas.
#include "ui/NodeEditorView.h"

#include "core/LocalizationManager.h"
#include "engine/Flow.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeRegistry.h"
#include "ui/NodeEditor.h"

#include <algorithm>

// Sizes of one frame's nodes, scaled by the canvas zoom.
struct NodeEditorView::NodeLayout
{
    float zoom = 1.0f;
    float contentWidth = 200.0f;
    ImVec2 itemSpacing;
    ImVec2 framePadding;
    float fontSize = 13.0f;
};

namespace
{
const ImVec4 kDefaultBodyColor(0.125f, 0.125f, 0.125f, 0.784f);

ImVec4 BodyColor(const NodeDefinition* definition)
{
    if (!definition || definition->color.size() < 3)
        return kDefaultBodyColor;
    const std::vector<int32_t>& c = definition->color;
    const float alpha = c.size() > 3 ? static_cast<float>(c[3]) / 255.0f : kDefaultBodyColor.w;
    return ImVec4(static_cast<float>(c[0]) / 255.0f, static_cast<float>(c[1]) / 255.0f,
                  static_cast<float>(c[2]) / 255.0f, alpha);
}

void SectionBreak(float width)
{
    ImGui::Spacing();
    NodeEditorView::DrawSeparator(width);
    ImGui::Spacing();
}
} // namespace

void NodeEditorView::RenderPinRow(int32_t nodeId, const std::string& pinName, bool isInput,
                                  const std::string& dataType, const char* label, float contentWidth)
{
    const int64_t pinId = GetOrCreatePinId(nodeId, pinName, isInput);
    RegisterPin(nodeId, pinName, isInput, pinId);
    NodeEditor::PushPinColor(GetPinColor(dataType));
    NodeEditor::BeginPin(static_cast<NodeEditor::PinId>(pinId),
                         isInput ? NodeEditor::PinKind_Input : NodeEditor::PinKind_Output);
    if (!isInput)
        AlignRight(label, contentWidth);
    ImGui::TextUnformatted(label);
    NodeEditor::EndPin();
    NodeEditor::PopPinColor(1);
}

void NodeEditorView::RenderNodes()
{
    if (!m_Flow)
        return;
    NodeLayout layout;
    layout.zoom = std::max(std::min(NodeEditor::GetZoom(), 5.0f), 0.1f);
    const ImGuiStyle& style = ImGui::GetStyle();
    layout.contentWidth = 200.0f * layout.zoom;
    layout.itemSpacing = ImVec2(style.ItemSpacing.x * layout.zoom, style.ItemSpacing.y * layout.zoom);
    layout.framePadding = ImVec2(style.FramePadding.x * layout.zoom, style.FramePadding.y * layout.zoom);
    layout.fontSize = ImGui::GetFontSize() * layout.zoom;

    // By index: a node's controls may call back into the owner, which must not change the node
    // list while the canvas draws, but a stale reference would be worse than a stale count.
    for (size_t i = 0; i < m_Flow->nodes.size(); ++i)
        RenderNode(m_Flow->nodes[i], layout);
}

void NodeEditorView::RenderNode(const FlowNode& node, const NodeLayout& layout)
{
    std::shared_ptr<const NodeDefinition> definitionOwner =
        m_NodeRegistry ? m_NodeRegistry->GetNodeDefinition(node.type) : nullptr;
    const NodeDefinition* definition = definitionOwner.get();
    const int32_t id = node.id;
    const float z = layout.zoom;
    const float width = layout.contentWidth;

    auto entry = m_NodePositions.find(id);
    if (entry == m_NodePositions.end())
        entry = m_NodePositions.emplace(id, NodePositionEntry{id, node.x, node.y}).first;
    NodeEditor::SetNodePosition(static_cast<NodeEditor::NodeId>(id), ImVec2(entry->second.x, entry->second.y));

    NodeEditor::PushStyleColor(NodeEditor::StyleColor_NodeBg, BodyColor(definition));
    NodeEditor::PushStyleVar(NodeEditor::StyleVar_NodePadding, ImVec4(12.0f * z, 8.0f * z, 12.0f * z, 8.0f * z));
    NodeEditor::PushStyleVar(NodeEditor::StyleVar_NodeRounding, 8.0f * z);
    NodeEditor::PushStyleVar(NodeEditor::StyleVar_NodeBorderWidth, 1.5f * z);
    NodeEditor::BeginNode(static_cast<NodeEditor::NodeId>(id));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, layout.itemSpacing);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, layout.framePadding);
    ImGui::PushFont(nullptr, layout.fontSize);
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(width, 0.0f));
    ImGui::PushItemWidth(width);

    ImGui::TextUnformatted(definition ? definition->name.c_str() : node.type.c_str());
    SectionBreak(width);

    const bool isButtonEvent = node.type == "ButtonEvent";
    std::string label;
    if (definition && !definition->executionInputs.empty())
    {
        for (size_t i = 0; i < definition->executionInputs.size(); ++i)
        {
            if (i > 0)
                ImGui::Spacing();
            const std::string& name = definition->executionInputs[i].name;
            label = "-> " + name;
            RenderPinRow(id, "exec_in_" + name, true, "execution", label.c_str(), width);
        }
        if (!definition->inputs.empty() || !definition->outputs.empty() || !definition->executionOutputs.empty())
            SectionBreak(width);
    }

    if (isButtonEvent)
    {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (200.0f * z - 120.0f * z) * 0.5f);
        if (ImGui::Button(LocalizationManager::Instance().TranslateCStr("Trigger"), ImVec2(120.0f * z, 35.0f * z)) &&
            m_OnButtonTriggered)
            m_OnButtonTriggered(id);
        if (definition && !definition->executionOutputs.empty())
            SectionBreak(width);
    }

    if (definition)
    {
        for (size_t i = 0; i < definition->inputs.size(); ++i)
        {
            if (i > 0)
                ImGui::Spacing();
            const PinDefinition& pin = definition->inputs[i];
            label = "-> " + pin.name;
            RenderPinRow(id, pin.name, true, pin.type, label.c_str(), width);
        }

        const bool hasInputs = !definition->inputs.empty();
        const bool hasOutputs = !definition->outputs.empty();
        const bool hasExecutionOutputs = !definition->executionOutputs.empty();
        if (hasInputs)
        {
            if (hasOutputs || hasExecutionOutputs)
                SectionBreak(width);
            else
                ImGui::Spacing();
        }
        for (size_t i = 0; i < definition->outputs.size(); ++i)
        {
            if (i > 0)
                ImGui::Spacing();
            const PinDefinition& pin = definition->outputs[i];
            label = pin.name + " ->";
            RenderPinRow(id, pin.name, false, pin.type, label.c_str(), width);
        }
        const bool breakBeforeExecutionOutputs =
            hasOutputs ? hasExecutionOutputs : (hasExecutionOutputs && hasInputs && !isButtonEvent);
        if (breakBeforeExecutionOutputs)
            SectionBreak(width);
        for (size_t i = 0; i < definition->executionOutputs.size(); ++i)
        {
            if (i > 0)
                ImGui::Spacing();
            const std::string& name = definition->executionOutputs[i].name;
            label = name + " ->";
            RenderPinRow(id, "exec_out_" + name, false, "execution", label.c_str(), width);
        }
    }
    else
    {
        RenderPinRow(id, "output", false, "", "Out ->", width);
    }

    ImGui::Dummy(ImVec2(width, 0.0f));
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::PopFont();
    ImGui::PopStyleVar(2);
    NodeEditor::EndNode();
    NodeEditor::PopStyleVar(3);
    NodeEditor::PopStyleColor(1);
}

void NodeEditorView::RenderLinks()
{
    if (!m_Flow)
        return;
    for (const FlowLink& link : m_Flow->links)
    {
        const ImVec4 color = GetPinColor(GetPinDataType(m_Flow, m_NodeRegistry, link.fromNode, link.fromPin));
        const int64_t sourceId = GetOrCreatePinId(link.fromNode, link.fromPin, false);
        const int64_t targetId = GetOrCreatePinId(link.toNode, link.toPin, true);
        NodeEditor::Link(static_cast<NodeEditor::LinkId>(static_cast<uint32_t>(link.id)),
                         static_cast<NodeEditor::PinId>(sourceId), static_cast<NodeEditor::PinId>(targetId), color, 2.0f);
    }
}
