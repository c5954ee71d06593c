#pragma once

#include "ui/Command.h"

#include <optional>
#include <string>
#include <vector>

class CommandQueue;

// One flow found in the flows directory.
struct FlowListEntry
{
    std::string id;          // the flow's directory name; commands refer to the flow by it
    std::string name;        // the "name" of its flow.json, else the directory name
    std::string displayText; // id + "/ ~ " + name + " - " + id; the filter matches it
};

// The list of flows in the flows directory, with the create form and the flow buttons. It carries
// out no command itself: what the user asked for is posted as a command (open, create, delete,
// open in the file browser, each naming the flow), after which the list starts afresh as after
// Reset. A failure of such a command is handed back with SetError and shown above the list.
class FlowListWindow
{
public:
    static constexpr size_t kFieldSize = 256;

    void SetDirectory(const std::string& directory);
    void RefreshFlowList();

    // Draws the list into the current window or popup; source names the window for the commands.
    void RenderEmbedded(CommandQueue& commands, CommandSource source) { RenderContent(commands, source); }
    // Draws the list in a window of its own ("Flow List") laid over the current window's content.
    void RenderWindow(CommandQueue& commands, CommandSource source);
    void RenderContent(CommandQueue& commands, CommandSource source);

    // Clears the create form, the selection and the error; the filter stays.
    void Reset();
    // Shows why the last command of the list failed, until the list posts another one.
    void SetError(std::string error) { m_Error = std::move(error); }
    const std::string& GetError() const { return m_Error; }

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

    // The flow chosen in the list; empty when none is.
    std::string m_SelectedFlowId;
    // The name of the flow open in the editor, set by the owner before drawing; when set, the list
    // offers a way back to it.
    std::string m_OpenFlowName;

private:
    friend struct FlowListWindowTestAccess;

    void Request(CommandId id, const std::string& flowId, const std::string& name = {});

    // The command asked for while drawing, posted once the list is drawn.
    std::optional<Command> m_Request;
    std::string m_Error;

    std::string m_FlowsDirectory;
    std::vector<FlowListEntry> m_Flows; // by id, in byte order
    int m_SelectedIndex = -1;
    bool m_ShowCreateErrors = false;
    char m_FilterBuffer[kFieldSize] = "";
    char m_NewFlowName[kFieldSize] = "";
    char m_NewFlowId[kFieldSize] = "";
    // The user edited the id; until then it follows the name.
    bool m_IdEdited = false;
};
