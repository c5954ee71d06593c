#pragma once

#include <cstdint>

class Flow;
class NodeRegistry;

// The editor's left side panel, "Node Menu": the node palette (tab "Nodes") and the execution
// history of the open flow (tab "History") above the information area of the selected node. The
// palette lists every registered node type by category; dragging an entry onto the canvas drops
// a "NODE_TYPE" payload holding the type id and its NUL.
//
// The owner sets m_Registry once at start, and m_Flow and m_SelectedNodeId before every Render.
class NodeMenu
{
public:
    // Draws the panel at the left edge below the main menu bar, `width` pixels wide.
    void Render(float width);
    // The palette, drawn into the current window; nothing without a registry.
    void RenderNodeMenuPanel();

    NodeRegistry* m_Registry = nullptr;
    Flow* m_Flow = nullptr;
    int32_t m_SelectedNodeId = 0;

private:
    friend struct NodeMenuTestAccess;

    void RenderExecutionHistoryPanel();
    void RenderNodeInfoPanel();

    char m_FilterBuffer[256] = "";
    bool m_ExpandAll = true;
};
