#pragma once

#include "engine/Flow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NodeRegistry;
struct NodeDefinition;

// One header of the palette with its entries.
struct PaletteGroup
{
    std::string label;
    std::vector<std::shared_ptr<const NodeDefinition>> entries;
};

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
    // The "History" tab, drawn into the current window: m_Flow's runs newest first, each a header
    // in green (success) or red (failure) that opens onto the run's details.
    void RenderExecutionHistoryPanel();
    // The palette's headers: named categories in byte order, then "Uncategorized" (translated);
    // entries in type id order whose lower-cased display name holds the lower-cased filter. A
    // header left without entries is not listed.
    static std::vector<PaletteGroup> BuildPaletteGroups(const NodeRegistry& registry, const std::string& filter);

    NodeRegistry* m_Registry = nullptr;
    Flow* m_Flow = nullptr;
    int32_t m_SelectedNodeId = 0;

private:
    friend struct NodeMenuTestAccess;

    void RenderNodeInfoPanel();

    char m_FilterBuffer[256] = "";
    bool m_ExpandAll = true;
    // The history as last read under the flow's lock: a run on another thread holds that lock for
    // its whole length and appends to the history at its end, so the panel shows this meanwhile.
    std::vector<ExecutionHistoryEntry> m_HistoryShown;
    uint64_t m_HistoryFlowSerial = 0; // the flow m_HistoryShown was read from
};
