#pragma once

#include <string>
#include <vector>

// One flow found in the flows directory.
struct FlowListEntry
{
    std::string id;          // the flow's directory name; commands refer to the flow by it
    std::string name;        // the "name" of its flow.json, else the directory name
    std::string displayText; // id + "/ ~ " + name + " - " + id; the filter matches it
};

// The list of flows in the flows directory, with the create form and the flow buttons. It carries
// out no command itself: what the user asked for is left in the request members, which the owner
// reads after drawing the list, acts on, and clears with Reset.
class FlowListWindow
{
public:
    static constexpr size_t kFieldSize = 256;

    void SetDirectory(const std::string& directory);
    void RefreshFlowList();

    // Draws the list into the current window or popup.
    void RenderEmbedded() { RenderContent(); }
    // Draws the list in a window of its own ("Flow List") laid over the current window's content.
    void RenderWindow();
    void RenderContent();

    // Clears the requests, the create form and the selection; the filter stays.
    void Reset();

    // The id the create form proposes for a name: lower-cased, spaces to '-', everything but ASCII
    // letters, digits, '-' and '_' removed; "newflow" when nothing is left.
    static std::string GenerateFlowIdFromName(const std::string& name);
    // The same without the fallback: empty when nothing is left.
    static std::string IdFromName(const std::string& name);
    // The "name" of a flow.json; empty when it has none or cannot be read (logged).
    static std::string ReadFlowName(const std::string& path);
    // The create form's id rule: lower-case ASCII letters, digits, '-' and '_', not empty.
    static bool IsValidNewFlowId(const std::string& id);

    const std::vector<FlowListEntry>& GetFlows() const { return m_Flows; }
    bool HasFlow(const std::string& id) const;

    // The requests, read by the owner after drawing.
    bool m_OpenRequested = false;
    bool m_CreateRequested = false;
    bool m_DeleteRequested = false;
    bool m_OpenInExplorerRequested = false;
    std::string m_SelectedFlowId;
    std::string m_FlowIdToDelete;
    std::string m_CreateFlowName;
    std::string m_CreateFlowId;

private:
    friend struct FlowListWindowTestAccess;

    std::string m_FlowsDirectory;
    std::vector<FlowListEntry> m_Flows; // by id, in byte order
    int m_SelectedIndex = -1;
    bool m_ShowCreateErrors = false;
    char m_FilterBuffer[kFieldSize] = "";
    char m_NewFlowName[kFieldSize] = "";
    char m_NewFlowId[kFieldSize] = "";
};
