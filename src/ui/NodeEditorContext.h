#pragma once

// The canvas widget's state. Only the widget's own sources and its tests include this header; the
// widget's users hold a NodeEditorContext pointer and go through NodeEditor.h.

#include "ui/NodeEditor.h"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace NodeEditor
{
struct PinState;

struct NodeState
{
    NodeId id = 0;
    ImVec2 position{0.0f, 0.0f}; // canvas units, where the contents begin
    ImVec2 size{0.0f, 0.0f};
    ImVec2 rectMin{0.0f, 0.0f}; // screen pixels, as of the last EndNode
    ImVec2 rectMax{0.0f, 0.0f};
    bool positioned = false;
    bool selected = false;
    bool dragging = false;
    bool dragLogged = false;
    // The hover and right-button states last written to the log for this node.
    bool loggedHover = false;
    bool loggedRightDown = false;

    // The pins begun inside this node, in the order of the last frame: the n-th BeginPin of the
    // node finds its record here without a lookup. Also serves the over-own-pin test. Records are
    // never freed before the context, so the pointers stay valid.
    std::vector<PinState*> pins;
    size_t pinCursor = 0;
    ImVec2 origin{0.0f, 0.0f}; // screen point of the position in this frame
    bool culled = false;       // outside the view in this frame: contents skipped, nothing drawn
    bool savedSkipItems = false;
    uint64_t lastFrame = 0; // canvas frame of the last EndNode
};

struct PinState
{
    PinId id = 0;
    int32_t kind = PinKind_Input;
    NodeId nodeId = 0;
    ImVec2 itemMin{0.0f, 0.0f};
    ImVec2 itemMax{0.0f, 0.0f};
    ImVec2 centre{0.0f, 0.0f};
    // The item rectangle relative to its node's origin, kept for frames in which the node is culled.
    ImVec2 offsetMin{0.0f, 0.0f};
    ImVec2 offsetMax{0.0f, 0.0f};
    bool measured = false;
    uint64_t lastFrame = 0; // canvas frame of the last EndPin
};

struct LinkState
{
    LinkId id = 0;
    PinId startPin = 0;
    PinId endPin = 0;
    ImU32 color = 0;
    float thickness = 1.0f;
    bool selected = false;
    uint64_t lastFrame = 0; // canvas frame of the last Link call
    // The pin records last found for the two ends, checked by id before use.
    PinState* startState = nullptr;
    PinState* endState = nullptr;
};

struct StyleVarEntry
{
    int32_t variable = 0;
    ImVec4 previous{0.0f, 0.0f, 0.0f, 0.0f};
};

struct StyleColorEntry
{
    int32_t index = 0;
    ImVec4 previous{0.0f, 0.0f, 0.0f, 0.0f};
};
} // namespace NodeEditor

struct NodeEditorContext
{
    NodeEditorConfig config;

    ImVec4 nodePadding{8.0f, 8.0f, 8.0f, 8.0f};
    float nodeRounding = 12.0f;
    float nodeBorderWidth = 1.5f;
    ImVec4 colors[2] = {ImVec4(0.125f, 0.125f, 0.125f, 0.784f), ImVec4(1.0f, 1.0f, 1.0f, 0.376f)};

    std::unordered_map<NodeEditor::NodeId, NodeEditor::NodeState> nodes;
    std::unordered_map<NodeEditor::PinId, NodeEditor::PinState> pins;
    std::unordered_map<NodeEditor::LinkId, NodeEditor::LinkState> links;

    ImDrawList* drawList = nullptr;
    ImVec2 canvasMin{0.0f, 0.0f};
    ImVec2 canvasMax{0.0f, 0.0f};
    bool canvasHovered = false;
    bool canvasActive = false;
    // The canvas has the mouse in this frame: its window is hovered, and no dialog, popup or other
    // window lies over it. The hit tests read the raw mouse position, which a window above does not
    // hide, so every interaction begins only where this holds; one begun on the canvas runs on.
    bool mouseOwned = false;
    // Per mouse button (left, right, middle): whether its last press fell on the canvas. A drag
    // pressed on a dialog and moved over the canvas pans nothing.
    bool pressOwned[3] = {false, false, false};
    // The middle button as the system reported it in the last frame; its press is seen here too
    // when Dear ImGui missed it.
    bool middleWasDown = false;
    ImVec2 panning{0.0f, 0.0f};
    float zoom = 1.0f;
    // Space is held for panning in this frame: a left press then only pans, it selects, drags
    // and links nothing.
    bool spacePanHeld = false;
    // Space was pressed while the left button was up, so holding it pans; and how the canvas
    // panned in the last frame.
    bool spaceArmed = false;
    bool previousSpacePan = false;
    bool previousRightPan = false;
    bool previousArrowPan = false;

    NodeEditor::NodeState* currentNode = nullptr;
    NodeEditor::PinState* currentPin = nullptr;

    std::vector<NodeEditor::NodeId> selectedNodes;
    std::vector<NodeEditor::LinkId> selectedLinks;

    NodeEditor::NodeId contextMenuNode = 0;
    bool backgroundMenu = false;
    NodeEditor::NodeId doubleClickedNode = 0;

    bool linkDragActive = false;
    NodeEditor::PinId linkDragStartPin = 0;
    NodeEditor::PinId linkDragHoveredPin = 0;
    bool newLinkReported = false;

    bool deleting = false;
    std::vector<NodeEditor::LinkId> pendingDeletedLinks;
    std::vector<NodeEditor::NodeId> pendingDeletedNodes;
    NodeEditor::LinkId queriedDeletedLink = 0;

    bool rectSelecting = false;
    ImVec2 rectStart{0.0f, 0.0f};
    ImVec2 rectEnd{0.0f, 0.0f};

    std::vector<NodeEditor::StyleVarEntry> styleVarStack;
    std::vector<NodeEditor::StyleColorEntry> styleColorStack;
    std::vector<ImVec4> pinColorStack;

    // Counts the frames begun. Records stay after their node, pin or link is gone from the caller's
    // drawing; only those submitted in the previous frame are hit-tested before they are drawn again.
    uint64_t frameIndex = 0;
    // The nodes and pins drawn in view in this frame and in the one before: what the pointer can be
    // over, so a frame's hit tests look at these and not at every record of a large flow.
    std::vector<NodeEditor::NodeState*> drawnNodes, previousDrawnNodes;
    std::vector<NodeEditor::PinState*> drawnPins, previousDrawnPins;
    // Nodes and links in the order they were submitted in the last frame: the n-th BeginNode or
    // Link of a frame finds its record here without a lookup when the caller keeps its order.
    // A link record's removal empties the link order.
    std::vector<NodeEditor::NodeState*> nodeOrder;
    size_t nodeCursor = 0;
    std::vector<NodeEditor::LinkState*> linkOrder;
    size_t linkCursor = 0;

    // The log level as of Begin, so that per-node steps test it without asking the logger.
    int32_t logLevel = 0;
    // What the canvas last logged of the canvas hover and of a left click.
    bool loggedCanvasHover = false;
    bool loggedClick = false;
    // The child window's name, built once for the id it was built for.
    std::string childWindowId;
    std::string childWindowName;
    bool Logs(int32_t level) const { return logLevel >= level; }

    // The visible part of the canvas in this frame; nodes and links entirely outside it are not drawn.
    ImVec2 viewMin{0.0f, 0.0f};
    ImVec2 viewMax{0.0f, 0.0f};
};

namespace NodeEditor
{
extern NodeEditorContext* g_CurrentContext;

// Finds or creates a record, trying first the one submitted at the same place in the last frame.
template <typename State, typename Map>
State& FindInOrder(Map& map, std::vector<State*>& order, size_t& cursor, uint64_t id)
{
    State* found = nullptr;
    if (cursor < order.size() && order[cursor] && order[cursor]->id == id)
        found = order[cursor];
    if (!found)
    {
        found = &map[id];
        found->id = id;
        if (cursor < order.size())
            order[cursor] = found;
        else
            order.push_back(found);
    }
    ++cursor;
    return *found;
}

// Steps of Begin and End that live with the piece of the widget they belong to.
struct PointerFacts
{
    bool overNode = false;
    bool overPin = false;
};
void ApplyPanAndZoom(NodeEditorContext& ctx, const PointerFacts& facts);
bool IsMouseOverLink(const NodeEditorContext& ctx, const ImVec2& mouse);
void DrawSelectionRectangle(NodeEditorContext& ctx);
void FinishRectangleSelection(NodeEditorContext& ctx);
void EndLinkDrag(NodeEditorContext& ctx);
void DeselectAllLinks(NodeEditorContext& ctx);

// Whether p lies in the rectangle, its right and bottom edges excluded.
inline bool InRect(const ImVec2& p, const ImVec2& min, const ImVec2& max)
{
    return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y;
}

// Pure geometry, shared with the tests.
float DistanceToSegment(const ImVec2& point, const ImVec2& a, const ImVec2& b);
float ClampZoom(const NodeEditorConfig& config, float zoom);

constexpr float kPinHitRadius = 5.0f;
constexpr float kLinkHitDistance = 8.0f;
constexpr float kPinCircleOffset = 8.0f;
constexpr float kLinkTangent = 60.0f;
} // namespace NodeEditor
