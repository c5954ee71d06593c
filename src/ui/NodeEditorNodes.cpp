// Nodes and pins: placing a node's contents on the canvas, its body, hover, dragging (alone or
// with the selection), the context-menu request and the double click; pins with their circles.
#include "core/Check.h"
#include "ui/NodeEditor.h"
#include "ui/NodeEditorContext.h"
#include "ui/NodeEditorLog.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace NodeEditor
{
namespace
{
// Pin circles and borders reach this far outside a node's measured rectangle.
constexpr float kCullMargin = 16.0f;

// Serves PushID, which hashes the pointer value and does not read through it. Where pointers have
// 32 bits, the upper half of the id is dropped.
void* IdAsPointer(uint64_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

std::string Rect(const ImVec2& min, const ImVec2& max)
{
    return "(" + FormatG(min.x) + "," + FormatG(min.y) + ")-(" + FormatG(max.x) + "," + FormatG(max.y) + ")";
}

// A node already measured that lies wholly outside the view is not laid out: Dear ImGui skips
// the caller's widgets for it, so a large canvas costs little beyond what is in view.
bool ShouldCull(const NodeEditorContext& ctx, const NodeState& node)
{
    // A size of 0 means the node was not measured yet, so it has to be laid out once before it can
    // be judged. A dragged node is laid out wherever it is.
    if (!ctx.drawList || node.dragging || node.size.x <= 0.0f || node.size.y <= 0.0f)
        return false;
    // Example: with the view beginning at x 0, a node 100 wide at x -120 ends, margin included, at
    // -4 and is culled; at x -110 it ends at 6 and is kept. The origin must already be that of
    // this frame.
    return node.origin.x + node.size.x + kCullMargin < ctx.viewMin.x ||
           node.origin.y + node.size.y + kCullMargin < ctx.viewMin.y || node.origin.x - kCullMargin > ctx.viewMax.x ||
           node.origin.y - kCullMargin > ctx.viewMax.y;
}

// A pin of a node left out of view keeps its place from its last measure, moved with the node.
void PlaceFromLastMeasure(const NodeState& node, PinState& pin)
{
    if (!pin.measured)
        return;
    pin.itemMin = ImVec2(node.origin.x + pin.offsetMin.x, node.origin.y + pin.offsetMin.y);
    pin.itemMax = ImVec2(node.origin.x + pin.offsetMax.x, node.origin.y + pin.offsetMax.y);
    const float midY = pin.itemMin.y + (pin.itemMax.y - pin.itemMin.y) * 0.5f;
    // The circle's centre lies 8 pixels outside the item, left of an input and right of an output:
    // an input item beginning at x 100 has its centre at x 92. EndPin uses the same rule, so links
    // do not jump when a node leaves the view.
    pin.centre = pin.kind == PinKind_Input ? ImVec2(pin.itemMin.x - kPinCircleOffset, midY)
                                           : ImVec2(pin.itemMax.x + kPinCircleOffset, midY);
}

bool MouseOverOwnPin(const NodeEditorContext& ctx, const NodeState& node, const ImVec2& mouse)
{
    for (const PinState* pinPointer : node.pins)
    {
        const PinState& pin = *pinPointer;
        // The list can hold pins not submitted this frame or begun in another node since; the id
        // and frame tests leave those out. The circle beside the item is not covered here.
        if (pin.nodeId == node.id && pin.lastFrame == ctx.frameIndex && InRect(mouse, pin.itemMin, pin.itemMax))
            return true;
    }
    return false;
}

void LogHover(const NodeEditorContext& ctx, NodeState& node, bool hovered, const ImVec2& mouse)
{
    // loggedHover changes together with a written line, so a hover that lasts for many frames is
    // logged once.
    if (!ctx.Logs(LogLevelDebug) || node.loggedHover == hovered)
        return;
    node.loggedHover = hovered;
    Logger::Instance().Log(LogLevelDebug, "[NodeEditor] EndNode[ID=" + std::to_string(node.id) +
                                              "]: Hover state changed - mouseOverNode=" + Bool(hovered) +
                                              ", mousePos=(" + FormatG(mouse.x) + "," + FormatG(mouse.y) +
                                              "), interactionRect=" + Rect(node.rectMin, node.rectMax));
}

void LogRightButton(const NodeEditorContext& ctx, NodeState& node, bool hovered, const ImVec2& mouse)
{
    if (!ctx.Logs(LogLevelDebug))
        return;
    const bool down = ImGui::IsMouseDown(ImGuiMouseButton_Right);
    const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    const bool released = ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    // A press and a release within one frame leave the held state unchanged, so both events are
    // tested besides it. A button merely held writes nothing more.
    if (node.loggedRightDown == down && !clicked && !released)
        return;
    node.loggedRightDown = down;
    Logger::Instance().Log(LogLevelDebug, "[NodeEditor] EndNode[ID=" + std::to_string(node.id) +
                                              "]: Right mouse button state - down=" + Bool(down) +
                                              ", clicked=" + Bool(clicked) + ", released=" + Bool(released) +
                                              ", nodeHovered=" + Bool(hovered) + ", mousePos=(" + FormatG(mouse.x) +
                                              "," + FormatG(mouse.y) + ")");
}
} // namespace

void BeginNode(NodeId id)
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    VESK_CHECK(ctx.drawList, "NodeEditor::BeginNode outside Begin and End");
    VESK_CHECK(!ctx.currentNode, "NodeEditor::BeginNode inside another node: EndNode is missing");
    NodeState& node = FindInOrder(ctx.nodes, ctx.nodeOrder, ctx.nodeCursor, id);
    ctx.currentNode = &node;
    // A record not yet marked as positioned starts at the canvas origin.
    if (!node.positioned)
    {
        node.position = ImVec2(0.0f, 0.0f);
        node.positioned = true;
    }
    // Lets BeginPin compare this frame's pins with the last frame's from the first slot on.
    node.pinCursor = 0;
    // Panning is in screen pixels and is not scaled. Example for x: canvas edge 100, panning 20,
    // zoom 2 and position 30 give 100 + 20 + 60 = 180.
    node.origin = ImVec2(ctx.canvasMin.x + ctx.panning.x + ctx.zoom * node.position.x,
                         ctx.canvasMin.y + ctx.panning.y + ctx.zoom * node.position.y);
    // Decided once for the whole node: BeginPin, EndPin and EndNode follow this flag, since a
    // culled node pushes no id and opens no group. A different answer halfway would unbalance Dear
    // ImGui's stacks.
    node.culled = ShouldCull(ctx, node);
    if (node.culled)
    {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // The window may be skipping items already, so EndNode puts back the saved value and not
        // false.
        node.savedSkipItems = window->SkipItems;
        window->SkipItems = true;
        return;
    }
    ImGui::SetCursorScreenPos(node.origin);
    if (node.dragging && node.size.x > 0.0f)
        ImGui::SetNextItemWidth(node.size.x);
    // The id scope keeps equal widget labels in two nodes apart. EndNode closes the group first
    // and pops the id last.
    ImGui::PushID(IdAsPointer(id));
    ImGui::BeginGroup();
}

// Closes the node, measures it, and only then draws its body, because the size is known once the
// contents are laid out. The mouse is read after that against the fresh rectangle: drag start,
// movement, drag end, then the right button and the double click.
void EndNode()
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    VESK_CHECK(ctx.currentNode, "NodeEditor::EndNode without BeginNode");
    VESK_CHECK(!ctx.currentPin, "NodeEditor::EndNode inside a pin: EndPin is missing");
    NodeState& node = *ctx.currentNode;
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 mouse = io.MousePos;

    ImVec2 groupMin, groupMax;
    if (node.culled)
    {
        ImGui::GetCurrentWindow()->SkipItems = node.savedSkipItems;
        // The caller need not walk the pins of a node out of view: they are placed here, so the
        // links into it still reach them.
        for (PinState* pin : node.pins)
        {
            // A slot may still point to a pin that has since been begun in another node; that node
            // places it.
            if (pin->nodeId != node.id)
                continue;
            PlaceFromLastMeasure(node, *pin);
            pin->lastFrame = ctx.frameIndex;
        }
        groupMin = node.origin;
        groupMax = ImVec2(node.origin.x + node.size.x, node.origin.y + node.size.y);
    }
    else
    {
        // EndGroup turns everything submitted since BeginGroup into one item, so the item
        // rectangle read next is that of the whole contents.
        ImGui::EndGroup();
        groupMin = ImGui::GetItemRectMin();
        groupMax = ImGui::GetItemRectMax();
    }
    // While dragged, a node keeps the size it had before the drag.
    if (!node.dragging || node.size.x == 0.0f || node.size.y == 0.0f)
        node.size = ImVec2(groupMax.x - groupMin.x, groupMax.y - groupMin.y);
    if (node.dragging && node.size.x > 0.0f && node.size.y > 0.0f)
    {
        // The corner follows the contents while the extent stays: a node of 120 by 60 at the start
        // of a drag keeps that rectangle even if its contents measure differently on the way.
        node.rectMin = groupMin;
        node.rectMax = ImVec2(groupMin.x + node.size.x, groupMin.y + node.size.y);
    }
    else
    {
        node.rectMin = groupMin;
        node.rectMax = groupMax;
    }
    node.lastFrame = ctx.frameIndex;
    // Culled nodes stay out of this list, as the pointer cannot be over them.
    if (!node.culled)
        ctx.drawnNodes.push_back(&node);

    const bool hovered = ctx.mouseOwned && InRect(mouse, node.rectMin, node.rectMax);
    LogHover(ctx, node, hovered, mouse);

    const bool leftClicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    const bool leftDragging = ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    const bool leftDown = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    // The pins are walked only for a click on this node, which spares the loop in other frames.
    const bool overOwnPin = leftClicked && hovered && MouseOverOwnPin(ctx, node, mouse);

    // A node measured for the first time may still lie outside the view: nothing of it is drawn.
    if (!node.culled && ctx.drawList && ImGui::IsRectVisible(node.rectMin, node.rectMax))
    {
        ImU32 fill, border;
        // Selection and dragging take precedence over the pressed look, which in turn replaces the
        // style colours.
        if (node.selected || node.dragging)
        {
            fill = IM_COL32(70, 120, 255, 255);
            border = IM_COL32(255, 255, 255, 230);
        }
        else if (hovered && leftDown)
        {
            fill = IM_COL32(90, 140, 255, 200);
            border = IM_COL32(200, 200, 255, 200);
        }
        else
        {
            fill = ImGui::ColorConvertFloat4ToU32(ctx.colors[StyleColor_NodeBg]);
            border = ImGui::ColorConvertFloat4ToU32(ctx.colors[StyleColor_NodeBorder]);
        }
        // The contents are already in the draw list by now. Channel 0 puts the body beneath them
        // and beneath the links in channel 1; channel 2 is then restored for the next contents.
        ctx.drawList->ChannelsSetCurrent(0);
        ctx.drawList->AddRectFilled(node.rectMin, node.rectMax, fill, ctx.nodeRounding);
        ctx.drawList->AddRect(node.rectMin, node.rectMax, border, ctx.nodeRounding, 0, ctx.nodeBorderWidth);
        ctx.drawList->ChannelsSetCurrent(2);
    }

    // EndPin runs before this and has already set linkDragActive if the press hit a pin. That also
    // covers a press on a pin's circle, which MouseOverOwnPin does not see, so one press does not
    // start both a link and a node drag.
    const bool canStartDrag = leftClicked && !ctx.spacePanHeld && hovered && !overOwnPin && !ctx.linkDragActive;
    const bool debug = ctx.Logs(LogLevelDebug);
    Logger& log = Logger::Instance();
    // Built only for a line that is written: most frames of most nodes log nothing.
    const auto idText = [&node] { return std::to_string(node.id); };
    // A click is logged by the first node ended in the click frame and again in the next frame.
    if (leftClicked != ctx.loggedClick)
    {
        if (debug)
        {
            ImGuiID canvasId = ImGui::GetID("canvas");
            log.Log(LogLevelDebug, "EndNode[ID=" + idText() + "]: Mouse click detected! mousePos=(" + FormatG(mouse.x) +
                                       "," + FormatG(mouse.y) + "), mouseOverNode=" + Bool(hovered) +
                                       ", anyWidgetActive=" + Bool(ImGui::IsAnyItemActive()) +
                                       ", canvasButtonIsActive=" + Bool(ImGui::GetActiveID() == canvasId) +
                                       ", activeId=" + std::to_string(ImGui::GetActiveID()) +
                                       ", canStartDrag=" + Bool(canStartDrag));
        }
    }
    ctx.loggedClick = leftClicked;
    if (!leftDown)
        ctx.loggedClick = false;
    if (leftClicked && hovered && debug)
    {
        ImGuiID canvasId = ImGui::GetID("canvas");
        log.Log(LogLevelDebug, "EndNode[ID=" + idText() +
                                   "]: Drag start check - nodeHovered=true, mouseClicked=true, "
                                   "canStartDrag=" +
                                   Bool(canStartDrag) + ", !anyWidgetActive=" + Bool(!ImGui::IsAnyItemActive()) +
                                   ", canvasButtonIsActive=" + Bool(ImGui::GetActiveID() == canvasId));
    }

    if (canStartDrag)
    {
        if (debug)
            log.Log(LogLevelDebug, "EndNode: Starting drag for node ID=" + idText());
        // Without Ctrl the node replaces the selection, even if it was part of it; moving several
        // nodes together therefore begins with Ctrl held.
        if (!io.KeyCtrl)
            ClearSelection();
        node.selected = true;
        // With Ctrl the node may be listed already. A second entry would move it twice per frame
        // in the loop below.
        if (std::find(ctx.selectedNodes.begin(), ctx.selectedNodes.end(), node.id) == ctx.selectedNodes.end())
            ctx.selectedNodes.push_back(node.id);
        node.dragging = true;
    }

    if (!node.dragging)
    {
        node.dragLogged = false;
    }
    else if (leftDragging)
    {
        // The mouse moves in screen pixels, positions are in canvas units: at zoom 2, 10 pixels
        // are 5 units. This node's origin was computed in BeginNode, so the move shows from its
        // next BeginNode on.
        const ImVec2 delta(io.MouseDelta.x / ctx.zoom, io.MouseDelta.y / ctx.zoom);
        if (ctx.selectedNodes.empty())
        {
            node.position.x += delta.x;
            node.position.y += delta.y;
        }
        else
        {
            for (NodeId selectedId : ctx.selectedNodes)
            {
                // operator[] creates a record if the id has none, hence the id is written too.
                // Insertion does not move the other records of an unordered_map, so the reference
                // to the current node stays valid.
                NodeState& selected = ctx.nodes[selectedId];
                selected.id = selectedId;
                selected.position.x += delta.x;
                selected.position.y += delta.y;
            }
        }
        if (!node.dragLogged)
        {
            node.dragLogged = true;
            if (debug)
                log.Log(LogLevelDebug, "EndNode[ID=" + idText() + "]: Dragging started, preserving size (" +
                                           FormatF(node.size.x) + "," + FormatF(node.size.y) + ")");
        }
    }
    // Tests that the button is up, not the release event, so a drag also ends when the node was
    // not submitted in the frame of the release.
    if (!leftDown && node.dragging)
    {
        if (debug)
            log.Log(LogLevelDebug, "EndNode: Stopping drag for node ID=" + idText());
        node.dragging = false;
        node.dragLogged = false;
    }

    LogRightButton(ctx, node, hovered, mouse);
    if (hovered)
    {
        // The press must have begun on the canvas too: a right button pressed on a dialog and
        // released over the node opens no menu.
        if (ImGui::IsMouseReleased(ImGuiMouseButton_Right) && ctx.pressOwned[ImGuiMouseButton_Right])
        {
            if (ctx.Logs(LogLevelInfo))
                log.Log(LogLevelInfo, "[NodeEditor] Right-click detected on node ID=" + idText() +
                                          ", hovered=true, mousePos=(" + FormatG(mouse.x) + "," + FormatG(mouse.y) +
                                          "), nodeRect=" + Rect(node.rectMin, node.rectMax));
            // The node takes the request, and the background menu is withdrawn so that the two are
            // not asked for together.
            ctx.contextMenuNode = node.id;
            ctx.backgroundMenu = false;
            if (ctx.Logs(LogLevelInfo))
                log.Log(LogLevelInfo, "[NodeEditor] Context menu state set: node=" + idText() + ", background=false");
        }
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            ctx.doubleClickedNode = node.id;
    }

    // Pairs with the PushID that BeginNode left out for a culled node.
    if (!node.culled)
        ImGui::PopID();
    ctx.currentNode = nullptr;
}

void BeginPin(PinId id, PinKind kind)
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    VESK_CHECK(ctx.currentNode, "NodeEditor::BeginPin outside a node");
    VESK_CHECK(!ctx.currentPin, "NodeEditor::BeginPin inside another pin: EndPin is missing");
    NodeState& node = *ctx.currentNode;
    PinState* found = nullptr;
    // Pins are matched by their place in the node. If 5, 6, 7 becomes 5, 7, the second slot holds
    // 6, so 7 is looked up in the map and written there; the third slot keeps its old pointer.
    if (node.pinCursor < node.pins.size() && node.pins[node.pinCursor]->id == id)
        found = node.pins[node.pinCursor];
    if (!found)
    {
        found = &ctx.pins[id];
        if (node.pinCursor < node.pins.size())
            node.pins[node.pinCursor] = found;
        else
            node.pins.push_back(found);
    }
    ++node.pinCursor;
    PinState& pin = *found;
    pin.id = id;
    pin.kind = kind;
    // Has to be tested before nodeId is overwritten below.
    if (pin.nodeId != node.id)
        pin.measured = false; // its offset belonged to another node
    pin.nodeId = node.id;
    ctx.currentPin = &pin;
    if (!node.culled)
        ImGui::PushID(IdAsPointer(id));
}

void EndPin()
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    VESK_CHECK(ctx.currentPin, "NodeEditor::EndPin without BeginPin");
    PinState& pin = *ctx.currentPin;
    // BeginPin saw to the node, and EndNode refuses to end it while the pin is open.
    const NodeState& node = *ctx.currentNode;
    const bool culled = node.culled;
    const ImVec2 mouse = ImGui::GetMousePos();

    if (culled)
    {
        // A pin not yet measured in this node has no offset to go by and keeps the rectangle it
        // had.
        if (pin.measured)
        {
            pin.itemMin = ImVec2(node.origin.x + pin.offsetMin.x, node.origin.y + pin.offsetMin.y);
            pin.itemMax = ImVec2(node.origin.x + pin.offsetMax.x, node.origin.y + pin.offsetMax.y);
        }
    }
    else
    {
        // This is the rectangle of the last item submitted before EndPin, so a pin made of several
        // widgets needs them in one group to be measured whole.
        pin.itemMin = ImGui::GetItemRectMin();
        pin.itemMax = ImGui::GetItemRectMax();
        // Kept relative to the node so it can be placed again without layout: origin (200,100) and
        // item corner (210,130) give the offset (10,30), and with the origin at (-500,100) the
        // corner becomes (-490,130).
        pin.offsetMin = ImVec2(pin.itemMin.x - node.origin.x, pin.itemMin.y - node.origin.y);
        pin.offsetMax = ImVec2(pin.itemMax.x - node.origin.x, pin.itemMax.y - node.origin.y);
        pin.measured = true;
    }
    pin.lastFrame = ctx.frameIndex;
    if (!culled)
        ctx.drawnPins.push_back(&pin);

    const float midY = pin.itemMin.y + (pin.itemMax.y - pin.itemMin.y) * 0.5f;
    pin.centre = pin.kind == PinKind_Input ? ImVec2(pin.itemMin.x - kPinCircleOffset, midY)
                                           : ImVec2(pin.itemMax.x + kPinCircleOffset, midY);

    const float dx = mouse.x - pin.centre.x;
    const float dy = mouse.y - pin.centre.y;
    const bool overItem =
        culled ? InRect(mouse, pin.itemMin, pin.itemMax) : ImGui::IsItemHovered(ImGuiHoveredFlags_RectOnly);
    // The circle lies outside the item and needs its own test, done on squares to spare the root:
    // 3 across and 4 down give 25, which still hits a radius of 5. The item test looks at the
    // rectangle alone, so mouseOwned is what rules out windows lying above.
    const bool hovered = ctx.mouseOwned && (overItem || dx * dx + dy * dy <= kPinHitRadius * kPinHitRadius);
    if (hovered)
    {
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ctx.spacePanHeld)
        {
            ctx.linkDragActive = true;
            ctx.linkDragStartPin = pin.id;
            // Forgets a target left from an earlier drag, so QueryNewLink cannot report it for
            // this one.
            ctx.linkDragHoveredPin = 0;
        }
        // The start pin is not its own target. Other pins are recorded whatever their kind, since
        // QueryNewLink does the matching.
        if (ctx.linkDragActive && ctx.linkDragStartPin != pin.id)
            ctx.linkDragHoveredPin = pin.id;
        if (ImGui::IsMouseReleased(ImGuiMouseButton_Right))
            ctx.backgroundMenu = false;
    }

    // The circle has its own visibility test because it can be in view when the item beside it is
    // not.
    const ImVec2 reach(kPinHitRadius, kPinHitRadius);
    if (!culled && ctx.drawList &&
        ImGui::IsRectVisible(ImVec2(pin.centre.x - reach.x, pin.centre.y - reach.y),
                             ImVec2(pin.centre.x + reach.x, pin.centre.y + reach.y)))
    {
        ImU32 color;
        // A pushed colour overrides the one chosen by the pin's kind.
        if (!ctx.pinColorStack.empty())
            color = ImGui::ColorConvertFloat4ToU32(ctx.pinColorStack.back());
        else
            color = pin.kind == PinKind_Input ? IM_COL32(200, 200, 200, 255) : IM_COL32(200, 200, 100, 255);
        ctx.drawList->AddCircleFilled(pin.centre, kPinHitRadius, color);
    }

    if (!culled)
        ImGui::PopID();
    // EndNode and the next BeginPin both refuse to run while a pin is open.
    ctx.currentPin = nullptr;
}
} // namespace NodeEditor
