#pragma once

#include "core/CronNextRun.h"
#include "engine/Flow.h"
#include "engine/FlowEdits.h"
#include "ui/ValueField.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class NodeRegistry;
struct FlowNode;
struct NodeDefinition;
struct PinDefinition;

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
    // Set by the owner. Every change of the open flow goes through `m_Edit` (the flow view's edit
    // path) and is reported through `m_OnFlowModified`; `m_NextCronRun` answers for the cron lines.
    std::function<void(FlowEdits::Edit)> m_Edit;
    std::function<void()> m_OnFlowModified;
    std::function<CronNextRun(const std::string& expression, std::time_t after)> m_NextCronRun;

    // "45 seconds", "1 hour, 2 minutes, 5 seconds", "1 day, 0 hours, 0 minutes".
    static std::string FormatDuration(int64_t seconds);
    // The property that the editor of an unlinked input of the node edits.
    static std::string InputPropertyKey(const PinDefinition& input, const std::map<std::string, std::string>& properties);

private:
    friend struct NodeMenuTestAccess;

    void RenderNodeInfoPanel();
    void RenderCronSchedule(const FlowNode& node, const std::map<std::string, std::string>* properties,
                            const std::string& key);
    void RenderInputEditor(const FlowNode& node, const PinDefinition& pin,
                           const std::map<std::string, std::string>* properties);
    void SetProperty(int32_t nodeId, const std::string& key, const std::string& value);
    std::string NodeLabel(int32_t nodeId) const;

    char m_FilterBuffer[256] = "";
    // The information panel's editors by (node id, pin name), and the secrets shown on demand.
    std::map<std::pair<int32_t, std::string>, FieldBuffer> m_InfoFields;
    std::map<std::pair<int32_t, std::string>, bool> m_ShownSecrets;
    std::map<std::pair<int32_t, std::string>, std::string> m_InfoKeys;
    bool m_ExpandAll = true;
    // The history as last read under the flow's lock: a run on another thread holds that lock for
    // its whole length and appends to the history at its end, so the panel shows this meanwhile.
    std::vector<ExecutionHistoryEntry> m_HistoryShown;
    uint64_t m_HistoryFlowSerial = 0; // the flow m_HistoryShown was read from
};
