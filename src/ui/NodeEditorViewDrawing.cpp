// Drawing the bound flow's nodes and links on the canvas.
#include "ui/NodeEditorView.h"

#include "core/LocalizationManager.h"
#include "engine/Flow.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeRegistry.h"
#include "ui/NodeEditor.h"

#include <imgui_internal.h>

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

void SectionBreak(float width, bool visible)
{
    if (!visible)
        return;
    ImGui::Spacing();
    NodeEditorView::DrawSeparator(width);
    ImGui::Spacing();
}
} // namespace

void NodeEditorView::RenderPinRow(int32_t nodeId, const std::string& pinName, bool isInput, const std::string& dataType,
                                  const char* label, float contentWidth)
{
    // GetOrCreatePinId registers a pin it has not seen; registering a known pin again changes nothing.
    const int64_t pinId = GetOrCreatePinId(nodeId, pinName, isInput);
    const NodeEditor::PinKind kind = isInput ? NodeEditor::PinKind_Input : NodeEditor::PinKind_Output;
    if (!m_NodeVisible)
    {
        // The canvas places the pins of a node outside the view from their last measure.
        NodeEditor::BeginPin(static_cast<NodeEditor::PinId>(pinId), kind);
        NodeEditor::EndPin();
        return;
    }
    NodeEditor::PushPinColor(GetPinColor(dataType));
    NodeEditor::BeginPin(static_cast<NodeEditor::PinId>(pinId), kind);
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
    // A node that the canvas leaves out of this frame (it lies outside the view) only walks its
    // pins, which keep their last places for the links: nothing else of it would be drawn.
    m_NodeVisible = !ImGui::GetCurrentWindowRead()->SkipItems;
    if (m_NodeVisible)
    {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, layout.itemSpacing);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, layout.framePadding);
        ImGui::PushFont(nullptr, layout.fontSize);
        ImGui::BeginGroup();
        ImGui::Dummy(ImVec2(width, 0.0f));
        ImGui::PushItemWidth(width);
        ImGui::TextUnformatted(definition ? definition->name.c_str() : node.type.c_str());
    }
    SectionBreak(width, m_NodeVisible);

    const bool isButtonEvent = node.type == "ButtonEvent";
    const TypeSection section = TypeSectionOf(node.type);
    std::string label;
    if (definition && !definition->executionInputs.empty() && section != TypeSection::Value)
    {
        for (size_t i = 0; i < definition->executionInputs.size(); ++i)
        {
            if (i > 0 && m_NodeVisible)
                ImGui::Spacing();
            const std::string& name = definition->executionInputs[i].name;
            label = "-> " + name;
            RenderPinRow(id, "exec_in_" + name, true, "execution", label.c_str(), width);
        }
        if (!definition->inputs.empty() || !definition->outputs.empty() || !definition->executionOutputs.empty())
            SectionBreak(width, m_NodeVisible);
    }

    if (isButtonEvent && m_NodeVisible)
    {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (200.0f * z - 120.0f * z) * 0.5f);
        ImGui::BeginDisabled(m_ButtonRunInProgress);
        if (ImGui::Button(LocalizationManager::Instance().TranslateCStr("Trigger"), ImVec2(120.0f * z, 35.0f * z)) &&
            m_OnButtonTriggered)
            m_OnButtonTriggered(id);
        ImGui::EndDisabled();
        if (definition && !definition->executionOutputs.empty())
            SectionBreak(width, m_NodeVisible);
    }

    if (section != TypeSection::None)
        RenderTypeSection(node, definition, width, z);

    if (definition)
    {
        const bool hasInputs = !definition->inputs.empty();
        const bool hasOutputs = !definition->outputs.empty();
        const bool hasExecutionOutputs = !definition->executionOutputs.empty();
        // A type section draws the data pins itself.
        const size_t ownInputs = section == TypeSection::None ? definition->inputs.size() : 0;
        const size_t ownOutputs = section == TypeSection::None ? definition->outputs.size() : 0;
        const size_t ownExecutionOutputs = section == TypeSection::None || section == TypeSection::Comparison
                                               ? definition->executionOutputs.size()
                                               : 0;
        for (size_t i = 0; i < ownInputs; ++i)
        {
            if (i > 0 && m_NodeVisible)
                ImGui::Spacing();
            const PinDefinition& pin = definition->inputs[i];
            label = "-> " + pin.name;
            RenderPinRow(id, pin.name, true, pin.type, label.c_str(), width);
        }
        if (hasInputs)
        {
            if (hasOutputs || hasExecutionOutputs)
                SectionBreak(width, m_NodeVisible);
            else if (m_NodeVisible)
                ImGui::Spacing();
        }
        for (size_t i = 0; i < ownOutputs; ++i)
        {
            if (i > 0 && m_NodeVisible)
                ImGui::Spacing();
            const PinDefinition& pin = definition->outputs[i];
            label = pin.name + " ->";
            RenderPinRow(id, pin.name, false, pin.type, label.c_str(), width);
        }
        const bool breakBeforeExecutionOutputs =
            hasOutputs ? hasExecutionOutputs : (hasExecutionOutputs && hasInputs && !isButtonEvent);
        if (breakBeforeExecutionOutputs)
            SectionBreak(width, m_NodeVisible);
        for (size_t i = 0; i < ownExecutionOutputs; ++i)
        {
            if (i > 0 && m_NodeVisible)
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

    if (m_NodeVisible)
    {
        ImGui::Dummy(ImVec2(width, 0.0f));
        ImGui::PopItemWidth();
        ImGui::EndGroup();
        ImGui::PopFont();
        ImGui::PopStyleVar(2);
    }
    NodeEditor::EndNode();
    NodeEditor::PopStyleVar(3);
    NodeEditor::PopStyleColor(1);
}

void NodeEditorView::RenderLinks()
{
    if (!m_Flow)
        return;
    // The link colours look the source node up by id; GetPinDataType's linear search would make a
    // frame quadratic in the size of the flow.
    RefreshNodeIndex();
    for (const FlowLink& link : m_Flow->links)
    {
        const ImVec4 color = GetPinColor(LinkSourceType(link));
        const int64_t sourceId = GetOrCreatePinId(link.fromNode, link.fromPin, false);
        const int64_t targetId = GetOrCreatePinId(link.toNode, link.toPin, true);
        NodeEditor::Link(static_cast<NodeEditor::LinkId>(static_cast<uint32_t>(link.id)),
                         static_cast<NodeEditor::PinId>(sourceId), static_cast<NodeEditor::PinId>(targetId), color,
                         2.0f);
    }
}

void NodeEditorView::RefreshNodeIndex()
{
    if (m_NodeIndexFlow == m_Flow && m_NodeIndexRevision == m_Flow->StructureRevision() &&
        m_NodeIndexSize == m_Flow->nodes.size())
        return;
    m_NodeIndex.clear();
    for (size_t i = 0; i < m_Flow->nodes.size(); ++i)
        m_NodeIndex.emplace(m_Flow->nodes[i].id, i); // the first node of an id, as Flow::FindNode
    m_NodeIndexFlow = m_Flow;
    m_NodeIndexRevision = m_Flow->StructureRevision();
    m_NodeIndexSize = m_Flow->nodes.size();
}

std::string NodeEditorView::LinkSourceType(const FlowLink& link) const
{
    auto it = m_NodeIndex.find(link.fromNode);
    if (it == m_NodeIndex.end())
        return "";
    if (it->second >= m_Flow->nodes.size() || m_Flow->nodes[it->second].id != link.fromNode)
        return GetPinDataType(m_Flow, m_NodeRegistry, link.fromNode, link.fromPin); // index out of step: search
    return PinDataTypeOf(m_Flow->nodes[it->second], m_NodeRegistry, link.fromPin);
}
