// Selection of nodes and links, the rectangle selection, the context-menu request and the double
// click.
#include "ui/NodeEditor.h"
#include "ui/NodeEditorContext.h"
#include "ui/NodeEditorLog.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace NodeEditor
{
namespace
{
// Keeps the node's flag and the id list in step. The search prevents a second entry for a node
// already selected, and new ids go to the end, so the list keeps the order of selection.
void AppendSelectedNode(NodeEditorContext& ctx, NodeState& node)
{
    node.selected = true;
    if (std::find(ctx.selectedNodes.begin(), ctx.selectedNodes.end(), node.id) == ctx.selectedNodes.end())
        ctx.selectedNodes.push_back(node.id);
}

void DeselectAllNodes(NodeEditorContext& ctx)
{
    for (NodeId id : ctx.selectedNodes)
    {
        // Looked up with find because indexing would create an entry for an id no longer in the
        // map.
        auto it = ctx.nodes.find(id);
        if (it != ctx.nodes.end())
            it->second.selected = false;
    }
    ctx.selectedNodes.clear();
}
} // namespace

void ClearSelection()
{
    if (!g_CurrentContext)
        return;
    DeselectAllNodes(*g_CurrentContext);
    DeselectAllLinks(*g_CurrentContext);
}

void SelectNode(NodeId id, bool append)
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    // Only nodes are deselected here; selected links stay selected.
    if (!append)
        DeselectAllNodes(ctx);
    // Indexing creates the entry if the id is unknown, so a node can be selected before it exists
    // in the map. The id is then set because AppendSelectedNode reads it from the node.
    NodeState& node = ctx.nodes[id];
    node.id = id;
    AppendSelectedNode(ctx, node);
}

void SelectAll()
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    // Clearing comes first because the link loop below appends without looking for duplicates.
    ClearSelection();
    for (auto& [id, node] : ctx.nodes)
        AppendSelectedNode(ctx, node);
    for (auto& [id, link] : ctx.links)
    {
        link.selected = true;
        ctx.selectedLinks.push_back(id);
    }
}

// Returns the full number selected, which can exceed what was copied: with 300 selected and a
// capacity of 256, 256 ids are written and 300 is returned. Callers must limit their loops
// themselves; a null array just asks for the count.
int GetSelectedNodes(NodeId* ids, int capacity)
{
    if (!g_CurrentContext)
        return 0;
    const auto& selected = g_CurrentContext->selectedNodes;
    if (ids && capacity > 0)
    {
        const size_t n = std::min(selected.size(), static_cast<size_t>(capacity));
        std::copy_n(selected.begin(), n, ids);
    }
    return static_cast<int>(selected.size());
}

bool ShowNodeContextMenu(NodeId* id)
{
    Logger& log = Logger::Instance();
    log.Log(LogLevelDebug, "[NodeEditor] ShowNodeContextMenu() called");
    if (!g_CurrentContext)
    {
        log.Log(LogLevelDebug, "[NodeEditor] ShowNodeContextMenu: No current context, returning false");
        return false;
    }
    NodeEditorContext& ctx = *g_CurrentContext;
    if (ctx.contextMenuNode == 0)
    {
        log.Log(LogLevelDebug, "[NodeEditor] ShowNodeContextMenu: No node in menu state, returning false");
        return false;
    }
    const std::string idText = std::to_string(ctx.contextMenuNode);
    log.Log(LogLevelInfo, "[NodeEditor] ShowNodeContextMenu: Context menu requested for node ID=" + idText +
                              ", background=" + Bool(ctx.backgroundMenu));
    if (id)
        *id = ctx.contextMenuNode;
    log.Log(LogLevelDebug, "[NodeEditor] ShowNodeContextMenu: Clearing menu state (node was " + idText + ")");
    // A request is handed out once: the next call returns false until a new one is set. It is used
    // up even when the caller passes null.
    ctx.contextMenuNode = 0;
    return true;
}

bool GetDoubleClickedNode(NodeId* id)
{
    if (!g_CurrentContext || g_CurrentContext->doubleClickedNode == 0)
        return false;
    if (id)
        *id = g_CurrentContext->doubleClickedNode;
    g_CurrentContext->doubleClickedNode = 0;
    return true;
}

void DrawSelectionRectangle(NodeEditorContext& ctx)
{
    if (!ctx.rectSelecting)
        return;
    // The corners are sorted because a drag may run up or to the left of its start.
    const ImVec2 min(std::min(ctx.rectStart.x, ctx.rectEnd.x), std::min(ctx.rectStart.y, ctx.rectEnd.y));
    const ImVec2 max(std::max(ctx.rectStart.x, ctx.rectEnd.x), std::max(ctx.rectStart.y, ctx.rectEnd.y));
    ctx.drawList->AddRectFilled(min, max, IM_COL32(70, 120, 255, 40));
    ctx.drawList->AddRect(min, max, IM_COL32(70, 120, 255, 150), 0.0f, 0, 1.0f);
}

// Does its work on the first call that finds the left button up. The given context must also be
// the current one, since ClearSelection works on that.
void FinishRectangleSelection(NodeEditorContext& ctx)
{
    if (!ctx.rectSelecting || ImGui::IsMouseDown(ImGuiMouseButton_Left))
        return;
    ctx.rectSelecting = false;
    const ImVec2 min(std::min(ctx.rectStart.x, ctx.rectEnd.x), std::min(ctx.rectStart.y, ctx.rectEnd.y));
    const ImVec2 max(std::max(ctx.rectStart.x, ctx.rectEnd.x), std::max(ctx.rectStart.y, ctx.rectEnd.y));
    // A rectangle smaller than 4 pixels both ways is a click on empty canvas.
    if (max.x - min.x < 4.0f && max.y - min.y < 4.0f)
    {
        // Such a click clears the selection even with Ctrl held.
        ClearSelection();
        return;
    }
    if (!ImGui::GetIO().KeyCtrl)
        ClearSelection();
    for (auto& [id, node] : ctx.nodes)
    {
        // Nodes stay in the map when they are not submitted, so those without this frame's index
        // are skipped.
        if (node.lastFrame != ctx.frameIndex)
            continue;
        // Partial overlap is enough, but touching edges are not: for a rectangle from x 100 to
        // 200, a node starting at 190 can match and one starting at 200 cannot.
        if (node.rectMin.x < max.x && node.rectMax.x > min.x && node.rectMin.y < max.y && node.rectMax.y > min.y)
            AppendSelectedNode(ctx, node);
    }
}
} // namespace NodeEditor
