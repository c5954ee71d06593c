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
    // RenderNodes limits this to the range 0.1 to 5 and overwrites the defaults below before a
    // node is drawn.
    float zoom = 1.0f;
    float contentWidth = 200.0f;
    ImVec2 itemSpacing;
    ImVec2 framePadding;
    float fontSize = 13.0f;
};

namespace
{
// Used whole when a definition is missing or lists fewer than three colour parts; its alpha also
// serves a definition that lists exactly three.
const ImVec4 kDefaultBodyColor(0.125f, 0.125f, 0.125f, 0.784f);

// Scales the definition's parts from 0-255 to the 0-1 that ImGui expects. {255, 0, 51} becomes (1,
// 0, 0.2) with the default alpha 0.784; a fourth part of 128 would make the alpha about 0.502.
ImVec4 BodyColor(const NodeDefinition* definition)
{
    if (!definition || definition->color.size() < 3)
        return kDefaultBodyColor;
    const std::vector<int32_t>& c = definition->color;
    const float alpha = c.size() > 3 ? static_cast<float>(c[3]) / 255.0f : kDefaultBodyColor.w;
    return ImVec4(static_cast<float>(c[0]) / 255.0f, static_cast<float>(c[1]) / 255.0f,
                  static_cast<float>(c[2]) / 255.0f, alpha);
}

// A node whose definition has a button for an execution output (a run started by hand).
bool HasTriggerButton(const NodeDefinition* definition)
{
    if (!definition)
        return false;
    for (const PinDefinition& pin : definition->executionOutputs)
        if (pin.editor == PinEditor::Button)
            return true;
    return false;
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

void NodeEditorView::RenderPinRow(const PinRow& pin, float contentWidth)
{
    const NodeEditor::PinKind kind = pin.isInput ? NodeEditor::PinKind_Input : NodeEditor::PinKind_Output;
    if (!m_NodeVisible)
    {
        NodeEditor::BeginPin(static_cast<NodeEditor::PinId>(pin.pinId), kind);
        NodeEditor::EndPin();
        return;
    }
    NodeEditor::PushPinColor(pin.color);
    NodeEditor::BeginPin(static_cast<NodeEditor::PinId>(pin.pinId), kind);
    // Outputs are pushed to the right edge of the node unless the definition asks for the label on
    // the left; inputs start at the left anyway.
    if (!pin.isInput && !pin.labelLeft)
        AlignRight(pin.label.c_str(), contentWidth);
    // Drawn as plain text, so a percent sign in a pin's name is not taken for a format.
    ImGui::TextUnformatted(pin.label.c_str(), pin.label.c_str() + pin.label.size());
    NodeEditor::EndPin();
    NodeEditor::PopPinColor(1);
}

// Returns the prepared rows of the node at this index, building them only when the place holds
// something else. Generation, id and type must all agree: if the node at index 2 is removed, the
// one from index 3 moves there, its id differs, and the place is rebuilt. The reference lasts only
// until a later call grows the table.
const NodeEditorView::NodeRows& NodeEditorView::RowsOf(size_t index, const FlowNode& node)
{
    if (index >= m_NodeRows.size())
        m_NodeRows.resize(index + 1);
    NodeRows& rows = m_NodeRows[index];
    if (rows.generation == m_RowsGeneration && rows.nodeId == node.id && rows.type == node.type)
        return rows;

    rows.generation = m_RowsGeneration;
    rows.nodeId = node.id;
    rows.type = node.type;
    rows.definition = m_NodeRegistry ? m_NodeRegistry->GetNodeDefinition(node.type) : nullptr;
    rows.hasTriggerButton = HasTriggerButton(rows.definition.get());
    rows.bodyColor = BodyColor(rows.definition.get());
    rows.pins.clear();
    // Registers the pin under the name the links use and appends its row. The order of the calls
    // below matters: RenderNode walks the rows with a single pointer and expects execution inputs,
    // inputs, outputs, execution outputs.
    auto add = [&](const std::string& pinName, bool isInput, const std::string& dataType, std::string label,
                   bool labelLeft = false) {
        rows.pins.push_back(PinRow{GetOrCreatePinId(node.id, pinName, isInput), std::move(label), GetPinColor(dataType),
                                   isInput, labelLeft});
    };
    rows.section = TypeSectionOf(rows.definition.get());
    if (const NodeDefinition* definition = rows.definition.get())
    {
        for (const PinDefinition& pin : definition->executionInputs)
            add("exec_in_" + pin.name, true, "execution", "-> " + pin.name);
        for (const PinDefinition& pin : definition->inputs)
            add(pin.name, true, pin.type, "-> " + pin.name);
        for (const PinDefinition& pin : definition->outputs)
            add(pin.name, false, pin.type, pin.name + " ->", pin.labelLeft);
        for (const PinDefinition& pin : definition->executionOutputs)
            add("exec_out_" + pin.name, false, "execution", pin.name + " ->");
        // How many rows of each kind RenderNode draws itself. Execution outputs need no count, as
        // they are whatever remains at the end.
        rows.executionInputs = definition->executionInputs.size();
        rows.inputs = definition->inputs.size();
        rows.outputs = definition->outputs.size();
        // A section draws the pins after the execution inputs itself; a value section draws those too.
        if (rows.section != TypeSection::None)
            rows.inputs = rows.outputs = 0;
        // With one execution input, two inputs and one output the counts are 1, 2, 1 without a
        // section, 1, 0, 0 with a section, and 0, 0, 0 with a value section.
        if (rows.section == TypeSection::Value)
            rows.executionInputs = 0;
    }
    else
    {
        // A type without a definition gets this single output row, which the last branch of
        // RenderNode relies on finding.
        add("output", false, "", "Out ->");
        rows.executionInputs = rows.inputs = rows.outputs = 0;
    }

    // A node the view has not placed yet starts where the flow has it; after that the canvas
    // holds its position (UpdateNodePositions copies it back into the flow).
    auto entry = m_NodePositions.find(node.id);
    if (entry == m_NodePositions.end())
        entry = m_NodePositions.emplace(node.id, NodePositionEntry{node.id, node.x, node.y}).first;
    // Reached only when the rows are rebuilt, not in every frame. A rebuild hands the stored place
    // to the canvas again, so m_NodePositions has to keep up with dragging or the node would jump
    // back.
    NodeEditor::SetNodePosition(static_cast<NodeEditor::NodeId>(node.id), ImVec2(entry->second.x, entry->second.y));
    return rows;
}

void NodeEditorView::RenderNodes()
{
    if (!m_Flow)
        return;
    // Rows keep a definition, its labels and its colours, so another registry or a new revision of
    // the same one makes them stale. The comparison runs before the first node is drawn, which
    // keeps one frame from mixing old and new rows.
    if (m_RowsRegistry != m_NodeRegistry ||
        (m_NodeRegistry && m_RowsRegistryRevision != m_NodeRegistry->DefinitionsRevision()))
    {
        m_RowsRegistry = m_NodeRegistry;
        m_RowsRegistryRevision = m_NodeRegistry ? m_NodeRegistry->DefinitionsRevision() : 0;
        ForgetDrawRows();
    }
    NodeLayout layout;
    // A zoom of 8 is drawn as 5 and one of 0.02 as 0.1, so sizes and font never shrink to nothing
    // or grow without bound.
    layout.zoom = std::max(std::min(NodeEditor::GetZoom(), 5.0f), 0.1f);
    const ImGuiStyle& style = ImGui::GetStyle();
    layout.contentWidth = 200.0f * layout.zoom;
    layout.itemSpacing = ImVec2(style.ItemSpacing.x * layout.zoom, style.ItemSpacing.y * layout.zoom);
    layout.framePadding = ImVec2(style.FramePadding.x * layout.zoom, style.FramePadding.y * layout.zoom);
    layout.fontSize = ImGui::GetFontSize() * layout.zoom;

    // By index: a node's controls may call back into the owner, which must not change the node
    // list while the canvas draws, but a stale reference would be worse than a stale count.
    for (size_t i = 0; i < m_Flow->nodes.size(); ++i)
    {
        const FlowNode& node = m_Flow->nodes[i];
        // A copy of the rows' place is not kept: RowsOf may grow the table for a later node.
        RenderNode(node, RowsOf(i, node), layout);
    }
}

// Draws one node from top to bottom: title, execution inputs, trigger button, type section, then
// the pins that are left. The rows come ready from RowsOf; this method only moves through them and
// places the separators between groups that have something in them.
void NodeEditorView::RenderNode(const FlowNode& node, const NodeRows& rows, const NodeLayout& layout)
{
    const NodeDefinition* definition = rows.definition.get();
    const int32_t id = node.id;
    const float z = layout.zoom;
    const float width = layout.contentWidth;

    // Has to come before the visibility test, since beginning the node is what lets the canvas
    // mark its window as skipping items. Both ways out below call EndNode to match.
    NodeEditor::BeginNode(static_cast<NodeEditor::NodeId>(id));
    // A node that the canvas leaves out of this frame (it lies outside the view) draws nothing;
    // the canvas keeps its pins in their last places for the links.
    m_NodeVisible = !ImGui::GetCurrentWindowRead()->SkipItems;
    if (!m_NodeVisible)
    {
        NodeEditor::EndNode();
        return;
    }

    // The node's own style is read when the node ends, where its body is drawn.
    const bool going = m_NodesGoing.count(id) > 0;
    // A copy, so that fading does not alter the cached row. RemoveNode marks a node as going while
    // its removal still waits; until then it is drawn with 35 percent of its alpha, for example
    // 0.784 down to about 0.274.
    ImVec4 bodyColor = rows.bodyColor;
    if (going)
        bodyColor.w *= 0.35f;
    NodeEditor::PushStyleColor(NodeEditor::StyleColor_NodeBg, bodyColor);
    NodeEditor::PushStyleVar(NodeEditor::StyleVar_NodePadding, ImVec4(12.0f * z, 8.0f * z, 12.0f * z, 8.0f * z));
    NodeEditor::PushStyleVar(NodeEditor::StyleVar_NodeRounding, 8.0f * z);
    NodeEditor::PushStyleVar(NodeEditor::StyleVar_NodeBorderWidth, 1.5f * z);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, layout.itemSpacing);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, layout.framePadding);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (going ? 0.45f : 1.0f));
    ImGui::PushFont(nullptr, layout.fontSize);
    ImGui::BeginGroup();
    // An empty item of full width and no height: it stretches the group to the content width even
    // when the labels are short.
    ImGui::Dummy(ImVec2(width, 0.0f));
    ImGui::PushItemWidth(width);
    ImGui::TextUnformatted(definition ? definition->name.c_str() : node.type.c_str());
    if (going)
        ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.35f, 1.0f), "%s",
                           Tr("Deleted when the run ends"));
    SectionBreak(width, true);

    // The one position in the rows for the whole node. Each part that draws a pin moves it on by
    // one, so a part that skipped a row would shift all the following ones.
    const PinRow* pin = rows.pins.data();
    const bool hasTriggerButton = rows.hasTriggerButton;
    if (definition && !definition->executionInputs.empty() && rows.section != TypeSection::Value)
    {
        for (size_t i = 0; i < rows.executionInputs; ++i)
        {
            if (i > 0)
                ImGui::Spacing();
            RenderPinRow(*pin++, width);
        }
        // A separator is wanted only if some other kind of pin follows the execution inputs.
        if (!definition->inputs.empty() || !definition->outputs.empty() || !definition->executionOutputs.empty())
            SectionBreak(width, true);
    }

    if (hasTriggerButton)
    {
        // Centres a button 120 wide in a node 200 wide: the offset is 40 at zoom 1 and 80 at zoom
        // 2.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (200.0f * z - 120.0f * z) * 0.5f);
        // While a run started by a button is in progress the button is greyed and cannot ask for a
        // second one.
        ImGui::BeginDisabled(m_ButtonRunInProgress);
        if (ImGui::Button(LocalizationManager::Instance().TranslateCStr("Trigger"), ImVec2(120.0f * z, 35.0f * z)))
        {
            Command command;
            command.id = CommandId::TriggerButton;
            command.node = id;
            Ask(std::move(command));
        }
        ImGui::EndDisabled();
        if (definition && !definition->executionOutputs.empty())
            SectionBreak(width, true);
    }

    // The section gets the current row and the end of the rows, because the counts for inputs and
    // outputs are zero when there is one. The definition is dereferenced here, so TypeSectionOf
    // has to answer None for a null definition.
    if (rows.section != TypeSection::None)
        RenderTypeSection(node, *definition, rows.section, pin, rows.pins.data() + rows.pins.size(), width, z);

    if (definition)
    {
        const bool hasInputs = !definition->inputs.empty();
        const bool hasOutputs = !definition->outputs.empty();
        const bool hasExecutionOutputs = !definition->executionOutputs.empty();
        for (size_t i = 0; i < rows.inputs; ++i)
        {
            if (i > 0)
                ImGui::Spacing();
            RenderPinRow(*pin++, width);
        }
        if (hasInputs)
        {
            if (hasOutputs || hasExecutionOutputs)
                SectionBreak(width, true);
            else
                ImGui::Spacing();
        }
        for (size_t i = 0; i < rows.outputs; ++i)
        {
            if (i > 0)
                ImGui::Spacing();
            RenderPinRow(*pin++, width);
        }
        const bool breakBeforeExecutionOutputs =
            hasOutputs ? hasExecutionOutputs : (hasExecutionOutputs && hasInputs && !hasTriggerButton);
        if (breakBeforeExecutionOutputs)
            SectionBreak(width, true);
        // Runs to the end of the rows instead of to a count: after the inputs and outputs only
        // execution outputs are left. A new kind of pin would have to be added before them in
        // RowsOf.
        for (size_t i = 0; pin != rows.pins.data() + rows.pins.size(); ++i)
        {
            if (i > 0)
                ImGui::Spacing();
            RenderPinRow(*pin++, width);
        }
    }
    else
    {
        RenderPinRow(*pin, width);
    }

    ImGui::Dummy(ImVec2(width, 0.0f));
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::PopFont();
    // The three ImGui variables are popped before the node ends, but the canvas's own three and
    // the body colour only after EndNode, which still reads them to draw the body.
    ImGui::PopStyleVar(3);
    NodeEditor::EndNode();
    NodeEditor::PopStyleVar(3);
    NodeEditor::PopStyleColor(1);
}

// The link counterpart of RowsOf: one place per index, reused while the generation, the id and
// both ends are unchanged. The ends are compared too, so a link that keeps its id but is attached
// elsewhere gets new pins and a new colour.
const NodeEditorView::LinkRow& NodeEditorView::RowOf(size_t index, const FlowLink& link)
{
    if (index >= m_LinkRows.size())
        m_LinkRows.resize(index + 1);
    LinkRow& row = m_LinkRows[index];
    if (row.generation == m_RowsGeneration && row.linkId == link.id && row.fromNode == link.fromNode &&
        row.toNode == link.toNode && row.fromPin == link.fromPin && row.toPin == link.toPin)
        return row;
    row.generation = m_RowsGeneration;
    row.linkId = link.id;
    row.fromNode = link.fromNode;
    row.toNode = link.toNode;
    row.fromPin = link.fromPin;
    row.toPin = link.toPin;
    row.sourcePin = GetOrCreatePinId(link.fromNode, link.fromPin, false);
    row.targetPin = GetOrCreatePinId(link.toNode, link.toPin, true);
    // LinkSourceType reads m_NodeIndex, so RefreshNodeIndex must have run first, as RenderLinks
    // sees to.
    row.color = GetPinColor(LinkSourceType(link));
    return row;
}

void NodeEditorView::RenderLinks()
{
    if (!m_Flow)
        return;
    // A link's colour follows its source node's type: rows are built again when nodes come or go.
    if (m_LinkRowsFlowRevision != m_Flow->StructureRevision())
    {
        m_LinkRowsFlowRevision = m_Flow->StructureRevision();
        // Marks the row as out of date without freeing it; this works as long as m_RowsGeneration
        // itself is not 0.
        for (LinkRow& row : m_LinkRows)
            row.generation = 0;
    }
    // The link colours look the source node up by id; GetPinDataType's linear search would make a
    // frame quadratic in the size of the flow.
    RefreshNodeIndex();
    for (size_t i = 0; i < m_Flow->links.size(); ++i)
    {
        const LinkRow& row = RowOf(i, m_Flow->links[i]);
        // Going through uint32_t keeps a negative id from being widened with its sign: -1 is
        // passed as 4294967295. HandleInteractions casts back to int32_t and gets the same id
        // again.
        NodeEditor::Link(static_cast<NodeEditor::LinkId>(static_cast<uint32_t>(row.linkId)),
                         static_cast<NodeEditor::PinId>(row.sourcePin), static_cast<NodeEditor::PinId>(row.targetPin),
                         row.color, 2.0f);
    }
}

// Rebuilds the map from node id to position when the flow, its structure revision or its node
// count has changed. The count also catches a node put straight into the list without a new
// revision. Needs a flow; RenderLinks has checked for one.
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
    // The stored position is checked before it is trusted: first that it lies inside the list,
    // then that the node there still has the wanted id, which may fail if nodes were reordered
    // since the index was built. A source node that is not in the index gives an empty type.
    if (it->second >= m_Flow->nodes.size() || m_Flow->nodes[it->second].id != link.fromNode)
        return GetPinDataType(m_Flow, m_NodeRegistry, link.fromNode, link.fromPin); // index out of step: search
    return PinDataTypeOf(m_Flow->nodes[it->second], m_NodeRegistry, link.fromPin);
}
