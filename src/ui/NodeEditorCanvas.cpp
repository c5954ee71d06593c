// The canvas widget's context, its frame (Begin and End), the grid, the zoom indicator, the
// coordinate accessors and the style stacks.
#include "core/Check.h"
#include "ui/NodeEditor.h"
#include "ui/NodeEditorContext.h"
#include "ui/NodeEditorLog.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace NodeEditor
{
// The context the functions without a context parameter act on. It does not own the context:
// SetCurrentContext only stores the pointer, and DestroyContext clears it when that context is
// deleted.
NodeEditorContext* g_CurrentContext = nullptr;

namespace
{
// The child window's name, built once per canvas id.
const std::string& ChildWindowName(NodeEditorContext& ctx, const std::string& id)
{
    // The emptiness test covers a first call with an empty id, which the comparison alone could
    // take for a name already built.
    if (ctx.childWindowName.empty() || ctx.childWindowId != id)
    {
        ctx.childWindowId = id;
        ctx.childWindowName = "##NodeEditorChild_" + id;
    }
    return ctx.childWindowName;
}

// Both facts matter only for a mouse inside the canvas, so the records are not scanned otherwise.
PointerFacts ComputePointerFacts(const NodeEditorContext& ctx, const ImVec2& mouse)
{
    PointerFacts facts;
    if (!InRect(mouse, ctx.canvasMin, ctx.canvasMax))
        return facts;
    // Begin has already advanced frameIndex, and this frame's nodes are not drawn yet, so the
    // pointer is tested against where things stood on screen a frame ago. The index also advances
    // when BeginChild fails, while the lists are swapped only after it succeeds. A list can
    // therefore be older than one frame: if frame 11 failed, a node stamped 10 is ignored in frame
    // 12.
    const uint64_t previous = ctx.frameIndex - 1;
    // A node or pin left out of view lies wholly outside it, where the pointer on the canvas is not.
    for (const NodeState* drawn : ctx.previousDrawnNodes)
    {
        const NodeState& node = *drawn;
        if (node.lastFrame == previous && InRect(mouse, node.rectMin, node.rectMax))
        {
            facts.overNode = true;
            break;
        }
    }
    // Comparing squared distances avoids a square root; a pointer exactly on the radius counts as
    // a hit.
    const float r2 = kPinHitRadius * kPinHitRadius;
    for (const PinState* drawn : ctx.previousDrawnPins)
    {
        const PinState& pin = *drawn;
        if (pin.lastFrame != previous)
            continue;
        float dx = mouse.x - pin.centre.x;
        float dy = mouse.y - pin.centre.y;
        if (dx * dx + dy * dy <= r2)
        {
            facts.overPin = true;
            break;
        }
    }
    return facts;
}

void DrawGrid(NodeEditorContext& ctx)
{
    // A spacing of zero or less falls back to 32. A negative one would step the lines away from
    // the far edge, and the loops below would never end.
    float spacing = ctx.config.GridSpacing > 0.0f ? ctx.config.GridSpacing : 32.0f;
    const ImU32 color = IM_COL32(80, 80, 80, 80);
    // Each line is a one-pixel rectangle: the same line as a stroke of thickness 1, but a plain
    // quad, which software rasterisers fill as a rectangle instead of as textured triangles.
    // fmod keeps the panning's sign, so with a negative panning the first line lies before the
    // canvas edge and is clipped.
    float startX = ctx.canvasMin.x + std::fmod(ctx.panning.x, spacing);
    for (int k = 0;; ++k)
    {
        // Computed from the index rather than by repeated addition, so rounding errors do not
        // build up across the canvas. The spacing is in screen pixels and ignores the zoom: a
        // panning of 70 with a spacing of 32 gives lines at 6, 38, 70 and so on from the canvas
        // edge.
        float x = startX + static_cast<float>(k) * spacing;
        // Written as a negation so that a NaN coordinate ends the loop too.
        if (!(x < ctx.canvasMax.x))
            break;
        ctx.drawList->AddRectFilled(ImVec2(x, ctx.canvasMin.y), ImVec2(x + 1.0f, ctx.canvasMax.y), color);
    }
    float startY = ctx.canvasMin.y + std::fmod(ctx.panning.y, spacing);
    for (int k = 0;; ++k)
    {
        float y = startY + static_cast<float>(k) * spacing;
        if (!(y < ctx.canvasMax.y))
            break;
        ctx.drawList->AddRectFilled(ImVec2(ctx.canvasMin.x, y), ImVec2(ctx.canvasMax.x, y + 1.0f), color);
    }
}

void DrawZoomIndicator(NodeEditorContext& ctx)
{
    char text[16];
    // A zoom of 1.25 reads "125%". The zoom limits come from the caller's config, so snprintf
    // bounds the text to the buffer whatever they are.
    std::snprintf(text, sizeof(text), "%.0f%%", static_cast<double>(ctx.zoom * 100.0f));
    ImVec2 size = ImGui::CalcTextSize(text, nullptr, false);
    // Anchored to the bottom right corner, so a longer text widens the box to the left.
    ImVec2 boxMin(ctx.canvasMax.x - size.x - 16.0f, ctx.canvasMax.y - size.y - 16.0f);
    ImVec2 boxMax(ctx.canvasMax.x - 8.0f, ctx.canvasMax.y - 8.0f);
    ctx.drawList->AddRectFilled(boxMin, boxMax, IM_COL32(30, 30, 30, 180), 4.0f);
    ctx.drawList->AddRect(boxMin, boxMax, IM_COL32(255, 255, 255, 60), 4.0f, 0, 1.0f);
    ctx.drawList->AddText(ImVec2(boxMin.x + 8.0f, boxMin.y + 8.0f), IM_COL32(255, 255, 255, 220), text);
}

void LogWindowContext()
{
    static EveryNth counter(300, true);
    // The counter ticks before the level is tested, so it counts calls even while debug logging is
    // off.
    if (!counter.Tick() || !LogEnabled(LogLevelDebug))
        return;
    // Begin calls this before BeginChild, so the window named is the one the canvas is placed in,
    // not the canvas's own child window.
    ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    std::string name = window && window->Name ? window->Name : "null";
    bool isChild = window && (window->Flags & ImGuiWindowFlags_ChildWindow) != 0;
    Logger::Instance().Log(LogLevelDebug, "Begin: Window context - name=" + name + ", isChild=" + Bool(isChild));
}

void LogCanvasOpened(const NodeEditorContext& ctx)
{
    static EveryNth mouseCounter(60, true);
    static EveryNth rectCounter(300, true);
    // Both counters tick on every call, before any return, so neither line's rhythm depends on the
    // log level or on the other line.
    bool mouseLine = mouseCounter.Tick();
    bool rectLine = rectCounter.Tick();
    if (!LogEnabled(LogLevelDebug))
        return;
    const ImGuiIO& io = ImGui::GetIO();
    if (mouseLine)
        Logger::Instance().Log(LogLevelDebug, std::string("Begin: ImGui IO mouse state - MouseDown[Middle]=") +
                                                  Bool(io.MouseDown[ImGuiMouseButton_Middle]) + ", MousePos=(" +
                                                  FormatF(io.MousePos.x) + "," + FormatF(io.MousePos.y) + ")");
    if (rectLine)
        Logger::Instance().Log(LogLevelDebug, "Begin: Canvas rect - Min(" + FormatF(ctx.canvasMin.x) + ", " +
                                                  FormatF(ctx.canvasMin.y) + "), Max(" + FormatF(ctx.canvasMax.x) +
                                                  ", " + FormatF(ctx.canvasMax.y) + "), Size(" +
                                                  FormatF(ctx.canvasMax.x - ctx.canvasMin.x) + ", " +
                                                  FormatF(ctx.canvasMax.y - ctx.canvasMin.y) + ")");
}
} // namespace

// With the default limits 0.05 becomes 0.1 and 5 becomes 3. A positive MinZoom also keeps the zoom
// away from zero, by which ScreenToCanvas divides.
float ClampZoom(const NodeEditorConfig& config, float zoom)
{
    if (zoom < config.MinZoom)
        return config.MinZoom;
    return std::min(zoom, config.MaxZoom);
}

NodeEditorContext* CreateContext(const NodeEditorConfig* config)
{
    // The caller owns the result and hands it back to DestroyContext. It does not become current
    // by itself. The config is copied, but SettingsFile is copied as a pointer, so its text is not
    // duplicated.
    auto* ctx = new NodeEditorContext();
    if (config)
        ctx->config = *config;
    return ctx;
}

void DestroyContext(NodeEditorContext* context)
{
    if (!context)
        return;
    // Cleared before the delete, so later calls find no context and do nothing instead of using
    // freed memory.
    if (g_CurrentContext == context)
        g_CurrentContext = nullptr;
    delete context;
}

void SetCurrentContext(NodeEditorContext* context) { g_CurrentContext = context; }

NodeEditorContext* GetCurrentContext() { return g_CurrentContext; }

// Opens the canvas in a fixed order: reset the one-frame state, open the child window, measure it,
// work out who owns the mouse, apply panning and zoom, then draw the background. Returning true
// leaves the child window, an id, a clip rectangle and the split draw channels open for End to
// close. Each false return leaves nothing open.
bool Begin(const char* id, const ImVec2& size)
{
    static EveryNth entryCounter(30, false);
    if (entryCounter.Tick() && LogEnabled(LogLevelDebug))
        Logger::Instance().Log(LogLevelDebug, std::string("NodeEditor::Begin: Entry point - called, id=") +
                                                  (id ? id : "null") +
                                                  ", callCount=" + std::to_string(entryCounter.Count()));
    if (!g_CurrentContext)
    {
        static EveryNth nullCounter(60, false);
        if (nullCounter.Tick() && LogEnabled(LogLevelDebug))
            Logger::Instance().Log(LogLevelDebug,
                                   "NodeEditor::Begin: g_CurrentContext is null, returning false, nullCount=" +
                                       std::to_string(nullCounter.Count()));
        return false;
    }
    NodeEditorContext& ctx = *g_CurrentContext;
    // The draw list doubles as the mark of an open canvas: it is set once BeginChild has succeeded
    // and End sets it back to null.
    VESK_CHECK(!ctx.drawList, "NodeEditor::Begin inside another Begin: End is missing");

    ++ctx.frameIndex;
    ctx.nodeCursor = 0;
    ctx.linkCursor = 0;
    ctx.logLevel = Logger::Instance().GetLevel();
    // These reports last one frame; one the caller did not ask for is dropped here.
    ctx.backgroundMenu = false;
    ctx.contextMenuNode = 0;
    ctx.newLinkReported = false;
    // Tests the button's state rather than a release event, so a drag also ends when the release
    // fell in a frame in which Begin was not called.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left))
        EndLinkDrag(ctx);
    if (!ctx.deleting)
        ctx.queriedDeletedLink = 0;

    LogWindowContext();

    const std::string& childName = ChildWindowName(ctx, id ? id : "");
    ImGui::PushID(childName.c_str());
    if (!ImGui::BeginChild(childName.c_str(), size, ImGuiChildFlags_None,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
    {
        static EveryNth failCounter(60, false);
        if (failCounter.Tick() && LogEnabled(LogLevelInfo))
            Logger::Instance().Log(LogLevelInfo, "NodeEditor::Begin: BeginChild failed, returning false, failCount=" +
                                                     std::to_string(failCounter.Count()));
        // Dear ImGui requires EndChild even after a BeginChild that returned false. The caller
        // will not call End, so the id is popped here as well.
        ImGui::EndChild();
        ImGui::PopID();
        return false;
    }

    ctx.drawList = ImGui::GetWindowDrawList();
    // The origin and the free space must be read before the button below is placed, because
    // placing it moves the cursor.
    ctx.canvasMin = ImGui::GetCursorScreenPos();
    ImVec2 available = ImGui::GetContentRegionAvail();
    ctx.canvasMax = ImVec2(ctx.canvasMin.x + available.x, ctx.canvasMin.y + available.y);
    LogCanvasOpened(ctx);

    // Dear ImGui refuses a zero-sized button; a canvas squeezed to nothing still gets one pixel.
    ImGui::SetNextItemAllowOverlap();
    // The overlap setting lets widgets drawn later on top of this button take the mouse from it.
    // Only the left button can activate it; right and middle presses are read separately.
    ImGui::InvisibleButton("canvas", ImVec2(std::max(available.x, 1.0f), std::max(available.y, 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft);
    // The node widgets are drawn in this window; a popup opened from one of them still lies over
    // the canvas, so the popup hierarchy does not count.
    ctx.mouseOwned = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_NoPopupHierarchy |
                                            ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    // Remembers for the left, right and middle button whether the press began over the canvas. The
    // value stays until that button's next press, so a drag that started elsewhere does not become
    // the canvas's by moving onto it.
    for (int button = 0; button < 3; ++button)
        if (ImGui::IsMouseClicked(button))
            ctx.pressOwned[button] = ctx.mouseOwned;
    // This and the next query refer to the last item, so no other widget may be placed between
    // them and the invisible button.
    ctx.canvasHovered = ctx.mouseOwned && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    ctx.canvasActive = ImGui::IsItemActive();
    if (ctx.canvasHovered != ctx.loggedCanvasHover)
    {
        ctx.loggedCanvasHover = ctx.canvasHovered;
        if (LogEnabled(LogLevelDebug))
            Logger::Instance().Log(LogLevelDebug,
                                   std::string("Begin: Canvas hover changed - hovered=") + Bool(ctx.canvasHovered) +
                                       ", hoveredDefault=" + Bool(ImGui::IsItemHovered()) + ", hoveredAllowBlocked=" +
                                       Bool(ctx.canvasHovered) + ", active=" + Bool(ctx.canvasActive));
    }

    const ImVec2 mouse = ImGui::GetMousePos();
    const bool leftClicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    // What was drawn last frame becomes the previous list, and the older list is emptied for this
    // frame and keeps its storage. This must come before ComputePointerFacts, which reads the
    // previous lists.
    std::swap(ctx.previousDrawnNodes, ctx.drawnNodes);
    std::swap(ctx.previousDrawnPins, ctx.drawnPins);
    ctx.drawnNodes.clear();
    ctx.drawnPins.clear();
    PointerFacts facts = ComputePointerFacts(ctx, mouse);
    if (leftClicked && LogEnabled(LogLevelDebug))
        Logger::Instance().Log(LogLevelDebug, "Begin: Canvas clicked at (" + FormatG(mouse.x) + "," + FormatG(mouse.y) +
                                                  "), canvasHovered=" + Bool(ctx.canvasHovered) +
                                                  ", canvasActive=" + Bool(ctx.canvasActive) +
                                                  ", mouseOverAnyNode=" + Bool(facts.overNode) + ", canvasRect=(" +
                                                  FormatG(ctx.canvasMin.x) + "," + FormatG(ctx.canvasMin.y) + ")-(" +
                                                  FormatG(ctx.canvasMax.x) + "," + FormatG(ctx.canvasMax.y) + ")");

    // Runs after the pointer test, whose rectangles date from before this frame's movement, and
    // before any drawing, so the grid and the nodes share one panning and zoom.
    ApplyPanAndZoom(ctx, facts);

    if (ctx.canvasHovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        ctx.backgroundMenu = true;

    // A press on a link selects the link (in Link, later this frame); it is no press on empty canvas,
    // or the rectangle's click-to-clear would deselect the link again on release.
    if (ctx.canvasHovered && leftClicked && !ctx.spacePanHeld && !facts.overNode && !facts.overPin &&
        !IsMouseOverLink(ctx, mouse))
    {
        // The rectangle is kept in screen coordinates and starts with no size.
        ctx.rectSelecting = true;
        ctx.rectStart = mouse;
        ctx.rectEnd = mouse;
        if (LogEnabled(LogLevelInfo))
            Logger::Instance().Log(LogLevelInfo, "Begin: Starting canvas selection (not over node)");
    }
    // Not tied to hovering, so the rectangle keeps following the mouse after it leaves the canvas.
    if (ctx.rectSelecting)
        ctx.rectEnd = mouse;

    // The last argument intersects with the clip rectangle already in force, so viewMin and
    // viewMax cover only the visible part: a canvas reaching to x = 800 in a parent clipped at 600
    // gets a viewMax.x of 600.
    ImGui::PushClipRect(ctx.canvasMin, ctx.canvasMax, true);
    ctx.viewMin = ctx.drawList->GetClipRectMin();
    ctx.viewMax = ctx.drawList->GetClipRectMax();
    // Channels are merged in the order 0, 1, 2, whatever order they were drawn in. The background
    // goes to 0 and so lies beneath everything else; the caller is left drawing in 2, on top.
    ctx.drawList->ChannelsSplit(3);
    ctx.drawList->ChannelsSetCurrent(0);
    DrawGrid(ctx);
    DrawSelectionRectangle(ctx);
    DrawZoomIndicator(ctx);
    ctx.drawList->ChannelsSetCurrent(2);
    return true;
}

void End()
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    // A stray End would close the caller's windows.
    VESK_CHECK(ctx.drawList, "NodeEditor::End without a Begin that returned true");
    VESK_CHECK(!ctx.currentNode, "NodeEditor::End inside a node: EndNode is missing");
    // Undoes Begin's steps in reverse: channels, clip rectangle, child window, id. The merge has
    // to happen while the child's draw list is still in use.
    ctx.drawList->ChannelsSetCurrent(2);
    ctx.drawList->ChannelsMerge();
    ImGui::PopClipRect();
    ImGui::EndChild();
    ImGui::PopID();
    ctx.drawList = nullptr;
    ctx.currentNode = nullptr;
    ctx.currentPin = nullptr;
    // Comes last, when the caller has submitted this frame's nodes and the canvas is closed.
    FinishRectangleSelection(ctx);
}

ImVec2 ScreenToCanvas(const ImVec2& screen)
{
    if (!g_CurrentContext)
        return ImVec2(0.0f, 0.0f);
    const NodeEditorContext& ctx = *g_CurrentContext;
    // The inverse of screen = canvasMin + panning + canvas * zoom. Panning is in screen pixels and
    // is not scaled: with canvasMin 100, panning 50 and zoom 2, screen 350 gives (350 - 100 - 50)
    // / 2 = 100. canvasMin is the one measured by the last Begin that opened the canvas.
    return ImVec2((screen.x - ctx.canvasMin.x - ctx.panning.x) / ctx.zoom,
                  (screen.y - ctx.canvasMin.y - ctx.panning.y) / ctx.zoom);
}

float GetZoom() { return g_CurrentContext ? g_CurrentContext->zoom : 1.0f; }

void SetZoom(float zoom)
{
    // The panning is left alone, so the canvas origin keeps its place on screen and everything
    // else moves towards or away from it.
    if (g_CurrentContext)
        g_CurrentContext->zoom = ClampZoom(g_CurrentContext->config, zoom);
}

ImVec2 GetPanning() { return g_CurrentContext ? g_CurrentContext->panning : ImVec2(0.0f, 0.0f); }

void SetPanning(const ImVec2& panning)
{
    if (g_CurrentContext)
        g_CurrentContext->panning = panning;
}

ImVec2 GetNodePosition(NodeId id)
{
    if (!g_CurrentContext)
        return ImVec2(0.0f, 0.0f);
    // Uses find so that asking about an unknown id creates no record. The (0, 0) returned then
    // looks the same as a node placed at the origin.
    auto it = g_CurrentContext->nodes.find(id);
    return it == g_CurrentContext->nodes.end() ? ImVec2(0.0f, 0.0f) : it->second.position;
}

void SetNodePosition(NodeId id, const ImVec2& position)
{
    if (!g_CurrentContext)
        return;
    // Creates the record when the id is new, so a node can be given its place before it is first
    // drawn.
    NodeState& node = g_CurrentContext->nodes[id];
    node.id = id;
    node.position = position;
    node.positioned = true;
}

void PushStyleColor(int32_t index, const ImVec4& color)
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    // An unknown index still takes a stack entry, so pushes and pops stay paired; it changes nothing.
    bool known = index == StyleColor_NodeBg || index == StyleColor_NodeBorder;
    // The entry holds the value being replaced, not the new one. The test for a known index also
    // guards the access to the colour array.
    ctx.styleColorStack.push_back({index, known ? ctx.colors[index] : ImVec4()});
    if (known)
        ctx.colors[index] = color;
}

void PopStyleColor(int count)
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    // Checked before the loop, so a count that is too large stops before anything is popped. A
    // count of zero or less pops nothing.
    VESK_CHECK(count <= static_cast<int>(ctx.styleColorStack.size()),
               "NodeEditor::PopStyleColor without a matching PushStyleColor");
    for (; count > 0; --count)
    {
        // Restoring newest first makes nested pushes unwind properly: after pushing B and then C
        // over A, the first pop brings back B and the second A.
        StyleColorEntry entry = ctx.styleColorStack.back();
        ctx.styleColorStack.pop_back();
        if (entry.index == StyleColor_NodeBg || entry.index == StyleColor_NodeBorder)
            ctx.colors[entry.index] = entry.previous;
    }
}

void PushStyleVar(int32_t variable, const ImVec4& value)
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    if (variable == StyleVar_NodePadding)
    {
        ctx.styleVarStack.push_back({variable, ctx.nodePadding});
        ctx.nodePadding = value;
    }
    else
    {
        // A variable that takes no ImVec4, such as the rounding, still gets an entry. The -1
        // matches no variable, so its pop restores nothing and the pairing holds.
        ctx.styleVarStack.push_back({-1, ImVec4()});
    }
}

void PushStyleVar(int32_t variable, float value)
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    if (variable == StyleVar_NodeRounding)
    {
        // Single floats are saved in the x component, so both overloads share one stack and
        // PopStyleVar can undo a mix of them in order.
        ctx.styleVarStack.push_back({variable, ImVec4(ctx.nodeRounding, 0.0f, 0.0f, 0.0f)});
        ctx.nodeRounding = value;
    }
    else if (variable == StyleVar_NodeBorderWidth)
    {
        ctx.styleVarStack.push_back({variable, ImVec4(ctx.nodeBorderWidth, 0.0f, 0.0f, 0.0f)});
        ctx.nodeBorderWidth = value;
    }
    else
    {
        ctx.styleVarStack.push_back({-1, ImVec4()});
    }
}

void PopStyleVar(int count)
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    VESK_CHECK(count <= static_cast<int>(ctx.styleVarStack.size()),
               "NodeEditor::PopStyleVar without a matching PushStyleVar");
    for (; count > 0; --count)
    {
        StyleVarEntry entry = ctx.styleVarStack.back();
        ctx.styleVarStack.pop_back();
        if (entry.variable == StyleVar_NodePadding)
            ctx.nodePadding = entry.previous;
        else if (entry.variable == StyleVar_NodeRounding)
            ctx.nodeRounding = entry.previous.x;
        else if (entry.variable == StyleVar_NodeBorderWidth)
            ctx.nodeBorderWidth = entry.previous.x;
    }
}

void PushPinColor(const ImVec4& color)
{
    // This stack holds the pushed colours themselves rather than replaced values, so popping only
    // removes entries and has nothing to restore.
    if (g_CurrentContext)
        g_CurrentContext->pinColorStack.push_back(color);
}

void PopPinColor(int count)
{
    if (!g_CurrentContext)
        return;
    auto& stack = g_CurrentContext->pinColorStack;
    VESK_CHECK(count <= static_cast<int>(stack.size()), "NodeEditor::PopPinColor without a matching PushPinColor");
    for (; count > 0; --count)
        stack.pop_back();
}
} // namespace NodeEditor
