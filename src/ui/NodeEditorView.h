#pragma once

#include <imgui.h>

#include "engine/FlowEdits.h"
#include "ui/Command.h"
#include "ui/CommandTable.h"
#include "ui/NodeClipboard.h"
#include "ui/ValueField.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

class CommandQueue;
class Flow;
class NodeRegistry;
struct FlowLink;
struct FlowNode;
struct NodeDefinition;
struct PinDefinition;
struct NodeEditorContext;

// What the view knows of one canvas pin id.
struct PinInfo
{
    bool isInput = false;
    std::string pinName; // data pins by name, execution pins as "exec_in_"/"exec_out_" + name
    int32_t nodeId = 0;  // 0: the pin is not registered
};

// Where the view last knew a node to stand on the canvas (canvas units).
struct NodePositionEntry
{
    int32_t nodeId = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// The one view of the open flow on the node-editor canvas. It draws the bound flow's nodes and
// links every frame and turns what the user does on the canvas (links dragged, nodes and links
// deleted, nodes moved, the canvas panned or zoomed, node types dropped) into changes of that flow
// in memory; it never saves. Every change is reported through m_OnFlowModified. UI thread only.
//
// Order of use: InitializeTheme, SetNodeRegistry, the callbacks; SetFlow whenever another flow
// becomes current (and SetFlow(nullptr) before a bound flow is destroyed); per frame Render inside
// the window that holds the canvas, then HandleDragDrop when a node type was dropped there.
class NodeEditorView
{
public:
    NodeEditorView();
    ~NodeEditorView();
    NodeEditorView(const NodeEditorView&) = delete;
    NodeEditorView& operator=(const NodeEditorView&) = delete;

    // Creates the canvas context and sets the editor's colours on the ImGui style; false when no
    // context could be made (the view then never draws).
    bool InitializeTheme();
    void SetNodeRegistry(NodeRegistry* registry) { m_NodeRegistry = registry; }
    // Binds a flow (not owned). Binding another flow reloads the positions, forgets the pin ids of
    // the previous one and applies the flow's viewport; binding the bound flow again does nothing;
    // binding null keeps the tables.
    void SetFlow(Flow* flow);
    Flow* GetFlow() const { return m_Flow; }
    // Every change of the bound flow goes through here (see FlowEdits): applied now, or once the run
    // that holds the flow lets go; the frame never waits for a run. True when applied now.
    bool Edit(FlowEdits::Edit edit);
    // Applies the queued edits once no run holds the flow; called every frame, whatever is shown.
    void ApplyPendingEdits();
    // Applies the queued edits, waiting for a run that holds the flow: when the program ends.
    void FlushEdits();
    size_t PendingEdits() const { return m_Edits.Pending(); }
    // Called by an edit that adds a node (a drop, a paste); the node is reported through
    // m_OnNodeAdded once the edit is done, outside the flow's lock.
    void NodeAdded(int32_t nodeId, const std::string& nodeType);

    // Draws the bound flow for one frame inside the current ImGui window and applies the edits
    // made on the canvas. Draws nothing without a context or a flow.
    void Render();
    // Records a node type dropped at (x, y), relative to the current window; the node is asked for
    // (a CreateNode command) in the next Render, at the canvas position under the drop.
    void HandleDragDrop(const char* nodeType, float x, float y);
    // Copies node positions and the viewport from the canvas into the flow.
    void UpdateNodePositions();

    // Link creation and node and link deletion from the canvas's queries; called by Render.
    void HandleInteractions();
    // Removes the node, its links and the view's records of it; reports nothing as modified.
    void RemoveNode(int32_t nodeId);
    // Removes every link at one pin and reports the flow as modified.
    void DisconnectPin(int32_t nodeId, const std::string& pinName, bool isInput);
    void NotifyFlowModified();

    // Called by Render inside the canvas.
    void RenderNodes();
    void RenderLinks();

    // The pin's canvas id, created and registered on first use. Ids never collide: an input and
    // an output of the same name are two pins, and a hash collision moves the later pin to a free id.
    int64_t GetOrCreatePinId(int32_t nodeId, const std::string& pinName, bool isInput);
    void RegisterPin(int32_t nodeId, const std::string& pinName, bool isInput, int64_t pinId);
    PinInfo GetPinInfo(int64_t pinId) const;

    static std::string FindDefinitionPinType(const NodeDefinition* definition, const std::string& pinName,
                                             bool isInput);
    // The type of a link's source pin, for its colour.
    static std::string GetPinDataType(const Flow* flow, const NodeRegistry* registry, int32_t nodeId,
                                      const std::string& pinName);
    // The one rule that decides whether a dragged connection becomes a link.
    bool ArePinsCompatible(int64_t pinA, int64_t pinB) const;
    static ImVec4 GetPinColor(const std::string& typeName);
    // The stored values the option list of a node's option offers (the comparison modes, the hash
    // names the crypto nodes accept, ...); empty for no option list.
    static std::vector<std::string> OfferedOptions(const NodeDefinition* definition, const std::string& key);
    bool IsPinConnected(int32_t nodeId, const std::string& pinName, bool isInput) const;

    static void AlignRight(const char* text, float width);
    static void DrawSeparator(float width);

    // The popup of a right-clicked node: one item per linked pin to disconnect it, and "Delete
    // Node". Called by Render after the canvas has ended, while a request is pending.
    void HandleNodeContextMenu(uint64_t nodeId);
    // The canvas selection into the clipboard (nodes and the links among them); cut also removes
    // the nodes. Paste adds a copy of the clipboard, centred in the visible canvas, with new ids;
    // when the flow has no ids left it adds nothing and says why (GetNotice, and the log).
    void CopySelectedNodes();
    void CutSelectedNodes();
    void PasteNodes();
    // Registers the canvas commands (copy, cut, paste, duplicate, select all, delete a node,
    // disconnect a pin) in the table, enabled while a flow is bound and shown() holds; the view then
    // reads its shortcuts from that table. Until then it uses a table of its own.
    void RegisterCommands(CommandTable& table, std::function<bool()> shown);
    // The first of `count` new node ids for the bound flow: above all of its nodes and every id
    // handed out for it before (a node may still wait to be added); 0 when the ids run out.
    int32_t ReserveNodeIds(int64_t count);
    // What the canvas last had to tell the user (a paste that failed); empty when nothing.
    const std::string& GetNotice() const { return m_Notice; }
    const NodeClipboard& GetClipboard() const { return m_Clipboard; }

    // Where the canvas, its context menu and its shortcuts post their commands; without a queue
    // they are carried out at once, through the table the commands are registered in.
    CommandQueue* m_Commands = nullptr;

    // The first node of the canvas selection as of the last frame; 0 when none.
    int32_t m_SelectedNodeId = 0;

    // Set by the owner; each may be left empty. A dropped node type and a pressed Trigger button
    // are asked for as commands (CreateNode, TriggerButton), which the owner carries out.
    std::function<void()> m_OnFlowModified;
    // A run started by a Trigger button is in progress: the buttons wait for it.
    bool m_ButtonRunInProgress = false;
    std::function<void(int32_t nodeId)> m_OnNodeDeleted;
    // Once for each node added to the bound flow, when it is in the flow.
    std::function<void(int32_t nodeId, const std::string& nodeType)> m_OnNodeAdded;
    std::function<void(int32_t nodeId)> m_OnNodeDoubleClicked;

private:
    friend struct NodeEditorViewTestAccess;
    struct NodeLayout;

    // What a node draws in place of the pins of its definition, as its definition says.
    enum class TypeSection
    {
        None,
        Value,   // an input edited on the node: every pin, with the editor under the inputs
        Options, // options above the pins: the data pins and the execution outputs
    };
    static TypeSection TypeSectionOf(const NodeDefinition* definition);

    // What drawing a node or a link needs that stays the same from frame to frame (definition, pin
    // ids, labels, colours), kept so that a frame builds no strings and looks no pin up by name.
    // A row stands while its node (id and type) or link (ids and pin names) is the same, the
    // registry's definitions have not moved and no pin id was forgotten or reassigned.
    struct PinRow
    {
        int64_t pinId = 0;
        std::string label;
        ImVec4 color;
        bool isInput = false;
        // An output label drawn at the left edge instead of the right.
        bool labelLeft = false;
    };
    struct NodeRows
    {
        uint64_t generation = 0; // 0: never built
        int32_t nodeId = 0;
        std::string type;
        std::shared_ptr<const NodeDefinition> definition;
        bool hasTriggerButton = false;
        ImVec4 bodyColor;
        // Execution inputs, inputs, outputs and execution outputs, in this order.
        std::vector<PinRow> pins;
        size_t executionInputs = 0;
        size_t inputs = 0;
        size_t outputs = 0;
        TypeSection section = TypeSection::None;
    };
    struct LinkRow
    {
        uint64_t generation = 0;
        int32_t linkId = 0;
        int32_t fromNode = 0;
        int32_t toNode = 0;
        std::string fromPin;
        std::string toPin;
        int64_t sourcePin = 0;
        int64_t targetPin = 0;
        ImVec4 color;
    };

    int64_t FreePinId(int32_t nodeId) const;
    void RenderCanvas();
    void CreatePendingNode();
    void HandleNewLink();
    void HandleDeletions();
    void RenderNode(const FlowNode& node, const NodeRows& rows, const NodeLayout& layout);
    void RenderPinRow(const PinRow& pin, float contentWidth);
    const NodeRows& RowsOf(size_t index, const FlowNode& node);
    const LinkRow& RowOf(size_t index, const FlowLink& link);
    // Every row is built again before it is next drawn.
    void ForgetDrawRows() { ++m_RowsGeneration; }

    // The sections some nodes draw in place of the pins of their definition: the inline value
    // editors and the option editors (NodeEditorViewValues.cpp, NodeEditorViewOptions.cpp). A
    // section draws its own pins from the node's rows, up to `end`.
    using Properties = std::map<std::string, std::string>;
    void RenderTypeSection(const FlowNode& node, const NodeDefinition& definition, TypeSection section,
                           const PinRow*& pin, const PinRow* end, float width, float zoom);
    void RenderValueSection(const FlowNode& node, const NodeDefinition& definition, const Properties* properties,
                            const PinRow*& pin, const PinRow* end, float width, float zoom);
    void RenderTextEditor(const FlowNode& node, const PinDefinition& input, const Properties* properties, float zoom);
    void RenderNumberEditor(const FlowNode& node, const PinDefinition& input, const Properties* properties,
                            float zoom);
    void RenderCheckBoxEditor(const FlowNode& node, const PinDefinition& input, const Properties* properties);
    void RenderOptionsSection(const FlowNode& node, const NodeDefinition& definition, const Properties* properties,
                              const PinRow*& pin, const PinRow* end, float width);
    bool RenderOptionList(int32_t nodeId, const Properties* properties, const PinDefinition& option);
    // The edit buffer of an option, filled from its property; a missing or empty property gets
    // the default.
    FieldBuffer& SyncOptionField(int32_t nodeId, const Properties* properties, const std::string& key,
                                 const std::string& defaultValue);
    // Writes a property the user edited through the edit path and reports the flow as modified.
    void SetNodeProperty(int32_t nodeId, const std::string& key, const std::string& value);
    // Gives a missing (or empty) property its default, as drawing finds it; not a change of the
    // user's, so nothing is reported, and skipped while a run holds the flow.
    void DefaultNodeProperty(int32_t nodeId, const std::string& key, const std::string& value);
    // Whether the node's value feeds a secret input (an API key, a password): then it is masked.
    bool FeedsSecretPin(int32_t nodeId) const;
    static std::string PinDataTypeOf(const FlowNode& node, const NodeRegistry* registry, const std::string& pinName);
    void RefreshNodeIndex();
    std::string LinkSourceType(const FlowLink& link) const;
    // Clipboard and context menu (NodeEditorViewClipboard.cpp, NodeEditorViewContextMenu.cpp).
    void HandleCanvasKeys();
    void TakeContextMenuRequest();
    void DrawNotice();
    void Ask(Command command);
    void SetNotice(std::string notice);
    std::vector<int32_t> SelectedNodeIds() const;
    void DeleteNodeFromMenu(int32_t nodeId);

    NodeEditorContext* m_Context = nullptr;
    Flow* m_Flow = nullptr;
    CommandTable m_OwnCommands;
    CommandTable* m_CommandTable = &m_OwnCommands;
    FlowEdits m_Edits;
    // Nodes added by edits that took effect and are not reported yet.
    std::vector<std::pair<int32_t, std::string>> m_AddedNodes;
    void ReportAddedNodes();
    NodeRegistry* m_NodeRegistry = nullptr;
    int32_t m_NextLinkId = 1;
    std::map<int32_t, NodePositionEntry> m_NodePositions;
    std::string m_PendingNodeType;
    ImVec2 m_PendingNodePosition{0.0f, 0.0f};
    bool m_HasPendingNode = false;
    // Nodes deleted while a run holds the flow: drawn faded, marked as going, until the queued
    // deletion takes them when the run lets go.
    std::set<int32_t> m_NodesGoing;
    // (node, pin name, isInput); looked up by a string_view key, so a lookup copies no name.
    std::map<std::tuple<int32_t, std::string, bool>, int64_t, std::less<>> m_PinIds;
    std::map<int64_t, PinInfo> m_PinInfos;
    uint64_t m_ContextMenuNodeId = 0;
    bool m_ContextMenuPending = false;
    bool m_ContextMenuOpened = false;
    NodeClipboard m_Clipboard;
    // The middle of the visible canvas in canvas units, as of the last frame: where pastes land.
    ImVec2 m_PasteCentre{0.0f, 0.0f};
    // The largest node id handed out for the bound flow (0: none yet).
    int32_t m_ReservedNodeId = 0;
    std::string m_Notice;
    double m_NoticeTime = 0.0;

    // The inline and option editors' texts.
    struct ValueFields
    {
        std::map<std::pair<int32_t, std::string>, FieldBuffer> fields; // (node id, property)
        std::unordered_map<int32_t, bool> shownSecrets;
    };
    ValueFields m_ValueFields;

    // Drawing: whether the node being drawn is laid out in this frame, and the bound flow's nodes
    // by id (the first of each id) as of its last structure revision.
    bool m_NodeVisible = true;
    std::unordered_map<int32_t, size_t> m_NodeIndex;
    // By the node's or link's place in the flow.
    std::vector<NodeRows> m_NodeRows;
    std::vector<LinkRow> m_LinkRows;
    uint64_t m_RowsGeneration = 1;
    const NodeRegistry* m_RowsRegistry = nullptr;
    uint64_t m_RowsRegistryRevision = 0;
    uint64_t m_LinkRowsFlowRevision = 0;
    const Flow* m_NodeIndexFlow = nullptr;
    uint64_t m_NodeIndexRevision = 0;
    size_t m_NodeIndexSize = 0;
};
