// The canvas commands of the flow view: copy, cut, paste and duplicate through the view's own
// clipboard, select all, deleting the selection and the node context menu's deletion; with the
// canvas shortcuts that ask for them and the notice a failed paste leaves on the canvas.
#include "ui/NodeEditorView.h"

#include "core/Logger.h"
#include "engine/Flow.h"
#include "ui/CommandQueue.h"
#include "ui/CommandTable.h"
#include "ui/NodeEditor.h"

#include <algorithm>
#include <limits>

namespace
{
// Makes the view's canvas context current for a scope and then restores whichever was current,
// so a command run inside the canvas's frame leaves that frame's context in place.
class ClipboardCanvasScope
{
public:
    explicit ClipboardCanvasScope(NodeEditorContext* context) : m_Previous(NodeEditor::GetCurrentContext())
    {
        NodeEditor::SetCurrentContext(context);
    }
    ~ClipboardCanvasScope() { NodeEditor::SetCurrentContext(m_Previous); }
    ClipboardCanvasScope(const ClipboardCanvasScope&) = delete;
    ClipboardCanvasScope& operator=(const ClipboardCanvasScope&) = delete;

private:
    NodeEditorContext* m_Previous;
};

// How long a notice stays on the canvas, in seconds.
constexpr double kNoticeSeconds = 8.0;
} // namespace

void NodeEditorView::HandleCanvasKeys()
{
    const ImVec2 position = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    m_PasteCentre = NodeEditor::ScreenToCanvas(ImVec2(position.x + size.x * 0.5f, position.y + size.y * 0.5f));

    // Only while the canvas (or a window inside it) has the keyboard; PostCanvasShortcut leaves the
    // keys to a text field being edited.
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows))
        return;
    if (m_Commands)
    {
        m_CommandTable->PostCanvasShortcut(*m_Commands);
        return;
    }
    CommandQueue local;
    m_CommandTable->PostCanvasShortcut(local);
    for (const Command& command : local.Take())
        m_CommandTable->Run(command);
}

void NodeEditorView::Ask(Command command)
{
    command.source = CommandSource::Canvas;
    if (m_Commands)
        m_Commands->Post(std::move(command));
    else
        m_CommandTable->Run(command);
}

void NodeEditorView::RegisterCommands(CommandTable& table, std::function<bool()> shown)
{
    m_CommandTable = &table;
    const auto bound = [this, shown] { return m_Context && m_Flow && (!shown || shown()); };
    table.Register(
        CommandId::Copy, [this](const Command&) { CopySelectedNodes(); }, bound);
    table.Register(
        CommandId::Cut, [this](const Command&) { CutSelectedNodes(); }, bound);
    // Something to paste: on the clipboard, or a copy waiting with the other edits for a run.
    table.Register(
        CommandId::Paste, [this](const Command&) { PasteNodes(); },
        [this, bound] { return bound() && (!m_Clipboard.Empty() || m_Edits.Pending() > 0); });
    table.Register(
        CommandId::Duplicate,
        [this](const Command&) {
            CopySelectedNodes();
            PasteNodes();
        },
        bound);
    table.Register(
        CommandId::SelectAll,
        [this](const Command&) {
            ClipboardCanvasScope canvas(m_Context);
            NodeEditor::SelectAll();
        },
        bound);
    // The selection goes through the canvas's deletion queue, which the next frame empties.
    table.Register(
        CommandId::DeleteSelection,
        [this](const Command&) {
            ClipboardCanvasScope canvas(m_Context);
            NodeEditor::DeleteSelection();
        },
        bound);
    table.Register(
        CommandId::DeleteNode, [this](const Command& command) { DeleteNodeFromMenu(command.node); }, bound);
    table.Register(
        CommandId::DisconnectPin,
        [this](const Command& command) { DisconnectPin(command.node, command.target, command.input); }, bound);
}

std::vector<int32_t> NodeEditorView::SelectedNodeIds() const
{
    ClipboardCanvasScope canvas(m_Context);
    // The whole selection: a select-all of a large flow is copied whole.
    std::vector<NodeEditor::NodeId> selected(static_cast<size_t>(NodeEditor::GetSelectedNodes(nullptr, 0)));
    const int count = NodeEditor::GetSelectedNodes(selected.data(), static_cast<int>(selected.size()));
    selected.resize(std::min(selected.size(), static_cast<size_t>(std::max(count, 0))));
    std::vector<int32_t> ids;
    ids.reserve(selected.size());
    for (NodeEditor::NodeId id : selected)
        ids.push_back(static_cast<int32_t>(id));
    return ids;
}

void NodeEditorView::CopySelectedNodes()
{
    if (!m_Context || !m_Flow)
        return;
    // Through the edit path: the properties are read while no run writes them, and after the
    // edits still waiting, so a duplicate pastes what was selected.
    Edit([this, ids = SelectedNodeIds()](Flow& flow) { m_Clipboard.Copy(flow, ids); });
}

void NodeEditorView::CutSelectedNodes()
{
    if (!m_Context || !m_Flow)
        return;
    CopySelectedNodes();
    for (int32_t id : SelectedNodeIds())
        RemoveNode(id);
    {
        ClipboardCanvasScope canvas(m_Context);
        NodeEditor::ClearSelection();
    }
    NotifyFlowModified();
}

void NodeEditorView::PasteNodes()
{
    if (!m_Context || !m_Flow)
        return;
    const ImVec2 centre = m_PasteCentre;
    Edit([this, centre](Flow& flow) {
        if (m_Clipboard.Empty())
            return;
        const NodeClipboard::PasteResult result = m_Clipboard.PasteInto(
            flow, centre.x, centre.y, static_cast<int64_t>(m_ReservedNodeId) + 1, static_cast<int64_t>(m_NextLinkId));
        if (!result.error.empty())
        {
            Logger::Instance().Warn("[NodeEditorView] PasteNodes: " + result.error);
            SetNotice(result.error);
            return;
        }
        if (result.nodeCount == 0)
            return;
        m_ReservedNodeId = result.firstNodeId + static_cast<int32_t>(result.nodeCount - 1);
        // The clipboard's nodes in order, under consecutive ids from the first.
        for (size_t i = 0; i < result.nodeCount; ++i)
            NodeAdded(result.firstNodeId + static_cast<int32_t>(i), m_Clipboard.Nodes()[i].type);
        if (result.linkCount > 0)
        {
            const int32_t last = result.firstLinkId + static_cast<int32_t>(result.linkCount - 1);
            m_NextLinkId = last < std::numeric_limits<int32_t>::max() ? last + 1 : last;
        }
        m_Notice.clear();
        NotifyFlowModified();
    });
}

int32_t NodeEditorView::ReserveNodeIds(int64_t count)
{
    if (!m_Flow || count <= 0)
        return 0;
    int64_t largest = m_ReservedNodeId;
    for (const FlowNode& node : m_Flow->nodes)
        largest = std::max<int64_t>(largest, node.id);
    if (largest + count > std::numeric_limits<int32_t>::max())
        return 0;
    m_ReservedNodeId = static_cast<int32_t>(largest + count);
    return static_cast<int32_t>(largest + 1);
}

void NodeEditorView::DeleteNodeFromMenu(int32_t nodeId)
{
    if (!m_Context || !m_Flow)
        return;
    RemoveNode(nodeId);
    {
        // The node was the one the menu was for, made the only selected node and then removed: the
        // selection is left empty rather than naming a node that is gone.
        ClipboardCanvasScope canvas(m_Context);
        NodeEditor::ClearSelection();
    }
    NotifyFlowModified();
    Logger::Instance().Info("[NodeEditorView] HandleNodeContextMenu: Delete Node action completed");
}

void NodeEditorView::SetNotice(std::string notice)
{
    m_Notice = std::move(notice);
    m_NoticeTime = ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0;
}

void NodeEditorView::DrawNotice()
{
    if (m_Notice.empty())
        return;
    if (ImGui::GetTime() - m_NoticeTime > kNoticeSeconds)
    {
        m_Notice.clear();
        return;
    }
    const ImVec2 corner = ImGui::GetWindowPos();
    const ImVec2 at(corner.x + 8.0f, corner.y + 8.0f);
    const ImVec2 size = ImGui::CalcTextSize(m_Notice.c_str());
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    drawList->AddRectFilled(ImVec2(at.x - 4.0f, at.y - 2.0f), ImVec2(at.x + size.x + 4.0f, at.y + size.y + 2.0f),
                            IM_COL32(40, 10, 10, 230), 3.0f);
    drawList->AddText(at, IM_COL32(255, 110, 110, 255), m_Notice.c_str());
}
