// The flow view's life cycle, its frame, the binding of a flow, dropped node types and the copying
// of positions and the viewport back into the flow.
#include "ui/NodeEditorView.h"

#include "core/Logger.h"
#include "engine/Flow.h"
#include "ui/NodeEditor.h"
#include "ui/NodeEditorLog.h"

#include <algorithm>

using NodeEditor::FormatF;
using NodeEditor::LogEnabled;

namespace
{
// Sets the view's canvas context current for a scope, and leaves none current after it, also
// when the scope is left by an exception.
class CurrentCanvas
{
public:
    explicit CurrentCanvas(NodeEditorContext* context) { NodeEditor::SetCurrentContext(context); }
    ~CurrentCanvas() { NodeEditor::SetCurrentContext(nullptr); }
    CurrentCanvas(const CurrentCanvas&) = delete;
    CurrentCanvas& operator=(const CurrentCanvas&) = delete;
};

// Ends the begun canvas when the frame's work throws.
class BegunCanvas
{
public:
    BegunCanvas() = default;
    ~BegunCanvas() { NodeEditor::End(); }
    BegunCanvas(const BegunCanvas&) = delete;
    BegunCanvas& operator=(const BegunCanvas&) = delete;
};

void Debug(const std::string& line) { Logger::Instance().Debug(line); }
} // namespace

NodeEditorView::NodeEditorView() { RegisterCommands(m_OwnCommands, {}); }

NodeEditorView::~NodeEditorView()
{
    if (m_Context)
    {
        NodeEditor::DestroyContext(m_Context);
        m_Context = nullptr;
    }
}

bool NodeEditorView::InitializeTheme()
{
    NodeEditorConfig config;
    config.SettingsFile = "NodeEditor.json";
    config.GridSpacing = 32.0f;
    config.ZoomSpeed = 1.0f;
    config.MinZoom = 0.1f;
    config.MaxZoom = 3.0f;
    if (!m_Context)
        m_Context = NodeEditor::CreateContext(&config);
    if (!m_Context)
        return false;

    ImGuiStyle& style = ImGui::GetStyle();
    style.Colors[ImGuiCol_WindowBg] = ImVec4(0.15f, 0.15f, 0.15f, 1.0f);
    style.Colors[ImGuiCol_ChildBg] = ImVec4(0.1f, 0.1f, 0.1f, 1.0f);
    style.Colors[ImGuiCol_Border] = ImVec4(0.5f, 0.5f, 0.5f, 0.5f);
    style.Colors[ImGuiCol_BorderShadow] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    style.Colors[ImGuiCol_FrameBg] = ImVec4(0.2f, 0.2f, 0.2f, 1.0f);
    style.Colors[ImGuiCol_FrameBgHovered] = ImVec4(0.25f, 0.25f, 0.25f, 1.0f);
    style.Colors[ImGuiCol_FrameBgActive] = ImVec4(0.3f, 0.3f, 0.3f, 1.0f);
    Logger::Instance().Info("Node editor theme initialized");
    return true;
}

void NodeEditorView::SetFlow(Flow* flow)
{
    if (flow == m_Flow)
        return;
    // Edits still queued belong to the flow being let go, which was saved (flushing them) or is
    // being dropped unsaved.
    m_Edits.Clear();
    m_NodesGoing.clear();
    m_AddedNodes.clear();
    m_Flow = flow;
    // A menu asked for on the last flow's node must not act on this flow's node of that id.
    m_ContextMenuPending = false;
    m_ContextMenuOpened = false;
    m_ReservedNodeId = 0;
    if (!flow)
        return;

    m_NodePositions.clear();
    m_NodeIndexFlow = nullptr;
    m_PinIds.clear();
    m_PinInfos.clear();
    ForgetDrawRows();
    int32_t largestLinkId = 0;
    for (const FlowLink& link : flow->links)
        largestLinkId = std::max(largestLinkId, link.id);
    m_NextLinkId = largestLinkId + 1;

    Logger& log = Logger::Instance();
    log.Info("SetFlow: Loading " + std::to_string(flow->nodes.size()) + " nodes");
    const bool debug = LogEnabled(LogLevelDebug);
    for (const FlowNode& node : flow->nodes)
    {
        m_NodePositions[node.id] = NodePositionEntry{node.id, node.x, node.y};
        if (debug)
            log.Debug("SetFlow: Loaded node " + std::to_string(node.id) + " (" + node.type + ") at (" +
                      FormatF(node.x) + ", " + FormatF(node.y) + ")");
    }
    if (debug)
        log.Debug("SetFlow: Total nodes in m_NodePositions: " + std::to_string(m_NodePositions.size()));

    if (m_Context)
    {
        CurrentCanvas canvas(m_Context);
        // The selection named the last flow's nodes and links: a node of this flow with the same id
        // must not arrive selected, where Delete would remove it unseen.
        NodeEditor::ClearSelection();
        NodeEditor::SetPanning(ImVec2(flow->viewport.panX, flow->viewport.panY));
        NodeEditor::SetZoom(flow->viewport.zoom);
    }
}

bool NodeEditorView::Edit(FlowEdits::Edit edit)
{
    const bool now = m_Flow && m_Edits.Submit(*m_Flow, std::move(edit));
    ReportAddedNodes();
    return now;
}

void NodeEditorView::ApplyPendingEdits()
{
    if (m_Flow && m_Edits.ApplyPending(*m_Flow))
        m_NodesGoing.clear();
    ReportAddedNodes();
}

void NodeEditorView::FlushEdits()
{
    if (m_Flow)
        m_Edits.Flush(*m_Flow);
    m_NodesGoing.clear();
    ReportAddedNodes();
}

void NodeEditorView::NodeAdded(int32_t nodeId, const std::string& nodeType)
{
    m_AddedNodes.emplace_back(nodeId, nodeType);
}

void NodeEditorView::ReportAddedNodes()
{
    if (m_AddedNodes.empty())
        return;
    // Taken first: whoever is told may edit the flow again.
    std::vector<std::pair<int32_t, std::string>> added;
    added.swap(m_AddedNodes);
    if (!m_OnNodeAdded)
        return;
    for (const auto& [nodeId, nodeType] : added)
        m_OnNodeAdded(nodeId, nodeType);
}

void NodeEditorView::Render()
{
    // Process-wide, as the diagnostic lines count every view's frames together.
    static uint64_t renderCount = 0;
    static uint64_t skipCount = 0;
    static uint64_t beginFailCount = 0;

    const bool debug = LogEnabled(LogLevelDebug);
    if (++renderCount % 30 == 0 && debug)
        Debug("NodeEditorView::Render: Called, renderCount=" + std::to_string(renderCount) + ", hasContext=" +
              NodeEditor::Bool(m_Context != nullptr) + ", hasFlow=" + NodeEditor::Bool(m_Flow != nullptr));
    if (!m_Context || !m_Flow)
    {
        if (++skipCount % 60 == 0 && debug)
            Debug("NodeEditorView::Render: No context or flow, skipping, skipCount=" + std::to_string(skipCount));
        return;
    }
    // Edits queued while a run held the flow take effect once it let go.
    ApplyPendingEdits();

    if (debug)
        Debug("Render: Starting node editor render");
    {
        CurrentCanvas canvas(m_Context);
        if (!NodeEditor::Begin("Node Editor", ImVec2(0.0f, 0.0f)))
        {
            if (++beginFailCount % 10 == 0 && debug)
                Debug("Render: ed::Begin() returned false, beginFailCount=" + std::to_string(beginFailCount));
            return;
        }
        BegunCanvas begun;
        RenderCanvas();
    }

    if (m_ContextMenuPending)
    {
        if (debug)
            Debug("[NodeEditorView] Render: Processing pending context menu for nodeId=" +
                  std::to_string(static_cast<int32_t>(m_ContextMenuNodeId)));
        HandleNodeContextMenu(m_ContextMenuNodeId);
    }

    if (m_HasPendingNode)
        CreatePendingNode();
    if (debug)
        Debug("Render: Render completed");
}

void NodeEditorView::RenderCanvas()
{
    const bool debug = LogEnabled(LogLevelDebug);
    if (debug)
    {
        if (const ImGuiPayload* payload = ImGui::GetDragDropPayload())
            Debug(std::string("Render: Active drag-drop payload detected: DataType=") + payload->DataType +
                  ", DataSize=" + std::to_string(payload->DataSize));
    }

    NodeEditor::NodeId selected[256];
    const int selectedCount = NodeEditor::GetSelectedNodes(selected, 256);
    m_SelectedNodeId = selectedCount > 0 ? static_cast<int32_t>(selected[0]) : 0;

    if (debug)
        Debug("Render: Calling HandleInteractions()");
    HandleInteractions();
    HandleCanvasKeys();

    NodeEditor::NodeId doubleClicked = 0;
    if (NodeEditor::GetDoubleClickedNode(&doubleClicked) && m_OnNodeDoubleClicked)
        m_OnNodeDoubleClicked(static_cast<int32_t>(doubleClicked));

    if (debug)
        Debug("Render: Calling RenderNodes()");
    RenderNodes();
    if (debug)
        Debug("Render: Calling RenderLinks()");
    RenderLinks();
    UpdateNodePositions();
    TakeContextMenuRequest();
    DrawNotice();
}

void NodeEditorView::HandleDragDrop(const char* nodeType, float x, float y)
{
    if (!nodeType || !m_Context)
        return;
    Logger& log = Logger::Instance();
    const bool debug = LogEnabled(LogLevelDebug);
    if (debug)
        log.Debug(std::string("HandleDragDrop: Node type: ") + nodeType + ", window pos: (" + FormatF(x) + ", " +
                  FormatF(y) + ")");

    const ImVec2 windowPos = ImGui::GetWindowPos();
    const ImVec2 screen(windowPos.x + x, windowPos.y + y);
    ImVec2 position;
    {
        CurrentCanvas canvas(m_Context);
        position = NodeEditor::ScreenToCanvas(screen);
    }
    if (debug)
        log.Debug("HandleDragDrop: Screen pos: (" + FormatF(screen.x) + ", " + FormatF(screen.y) + "), World pos: (" +
                  FormatF(position.x) + ", " + FormatF(position.y) + ")");

    m_PendingNodeType = nodeType;
    m_PendingNodePosition = position;
    m_HasPendingNode = true;
    if (debug)
        log.Debug(std::string("HandleDragDrop: Node creation deferred (type: ") + nodeType +
                  ", pos: " + FormatF(position.x) + ", " + FormatF(position.y) + ")");
}

void NodeEditorView::CreatePendingNode()
{
    Logger& log = Logger::Instance();
    if (LogEnabled(LogLevelDebug))
        log.Debug("Render: Processing pending node creation (type: " + m_PendingNodeType +
                  ", pos: " + FormatF(m_PendingNodePosition.x) + ", " + FormatF(m_PendingNodePosition.y) + ")");
    // Taken out first: the handler may drop or bind another flow.
    const std::string type = std::move(m_PendingNodeType);
    const ImVec2 position = m_PendingNodePosition;
    m_HasPendingNode = false;
    m_PendingNodeType.clear();
    Command command;
    command.id = CommandId::CreateNode;
    command.target = type;
    command.x = position.x;
    command.y = position.y;
    log.Info("Render: Asking for the dropped node");
    Ask(std::move(command));
}

void NodeEditorView::UpdateNodePositions()
{
    if (!m_Flow || !m_Context)
        return;
    if (NodeEditor::GetCurrentContext() != m_Context)
    {
        Logger::Instance().Warn("UpdateNodePositions: Editor context not set, setting it now");
        NodeEditor::SetCurrentContext(m_Context);
    }

    // Positions are written when no run holds the flow; while one does, the canvas keeps them and
    // a later frame writes them.
    bool modified = false;
    m_Edits.TryNow(*m_Flow, [&](Flow& flow) {
        for (FlowNode& node : flow.nodes)
        {
            const ImVec2 p = NodeEditor::GetNodePosition(static_cast<NodeEditor::NodeId>(node.id));
            if (p.x == 0.0f && p.y == 0.0f)
                continue; // unknown to the canvas, or at its origin
            if (p.x == node.x && p.y == node.y)
                continue;
            node.x = p.x;
            node.y = p.y;
            m_NodePositions[node.id] = NodePositionEntry{node.id, p.x, p.y};
            modified = true;
        }

        const ImVec2 pan = NodeEditor::GetPanning();
        const float zoom = NodeEditor::GetZoom();
        FlowViewport& viewport = flow.viewport;
        if (viewport.panX == pan.x && viewport.panY == pan.y && viewport.zoom == zoom)
            return;
        viewport.panX = pan.x;
        viewport.panY = pan.y;
        viewport.zoom = zoom;
        modified = true;
    });
    if (modified)
        NotifyFlowModified();
}
