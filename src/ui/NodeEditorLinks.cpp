// Links: drawing, hit-testing and selecting them; the link drag with its creation query; the
// deletion of the selection with the deletion queries.
#include "core/Check.h"
#include "ui/NodeEditor.h"
#include "ui/NodeEditorContext.h"

#include <algorithm>
#include <cmath>

namespace NodeEditor
{
namespace
{
const PinState* FindPin(const NodeEditorContext& ctx, PinId id)
{
    // An id of 0 and an id with no record both give null, so callers test the pointer alone.
    if (id == 0)
        return nullptr;
    auto it = ctx.pins.find(id);
    return it == ctx.pins.end() ? nullptr : &it->second;
}

PinState* CachedPin(NodeEditorContext& ctx, PinState*& cache, PinId id)
{
    if (id == 0)
        return nullptr;
    // The slot belongs to the link. It is looked up again when empty or when the caller moved this
    // end to another pin; a miss leaves it null, so the next call tries again.
    if (!cache || cache->id != id)
    {
        auto it = ctx.pins.find(id);
        cache = it == ctx.pins.end() ? nullptr : &it->second;
    }
    return cache;
}

// The curve lies inside the hull of its four points; a curve whose hull misses the view is not
// drawn at all.
bool CurveVisible(const NodeEditorContext& ctx, const ImVec2 (&points)[4], float thickness)
{
    ImVec2 min = points[0], max = points[0];
    for (const ImVec2& p : points)
    {
        min = ImVec2(std::min(min.x, p.x), std::min(min.y, p.y));
        max = ImVec2(std::max(max.x, p.x), std::max(max.y, p.y));
    }
    float pad = thickness + 2.0f;
    // Example: with thickness 2 the pad is 4, so against a view that begins at x 0 a curve
    // reaching to x -5 is skipped and one reaching to -3 is drawn.
    return !(max.x + pad < ctx.viewMin.x || max.y + pad < ctx.viewMin.y || min.x - pad > ctx.viewMax.x ||
             min.y - pad > ctx.viewMax.y);
}

void DrawCurve(NodeEditorContext& ctx, const ImVec2& a, const ImVec2& b, ImU32 color, float thickness)
{
    // The inner points lie 60 to the right of a and 60 to the left of b, so the curve leaves and
    // arrives level: a (100,50) and b (300,80) give (160,50) and (240,80).
    const ImVec2 points[4] = {a, ImVec2(a.x + kLinkTangent, a.y), ImVec2(b.x - kLinkTangent, b.y), b};
    if (CurveVisible(ctx, points, thickness))
        ctx.drawList->AddBezierCubic(points[0], points[1], points[2], points[3], color, thickness);
}
} // namespace

float DistanceToSegment(const ImVec2& m, const ImVec2& a, const ImVec2& b)
{
    const float abx = b.x - a.x, aby = b.y - a.y;
    // t is where the point projects onto the line, 0 at a and 1 at b; the clamp makes points past
    // an end measure to that end. For a (0,0), b (10,0) and the point (13,4), t is about 1.3,
    // clamped to 1, and the distance is 5. The small constant avoids dividing by zero when a and b
    // coincide.
    float t = ((m.x - a.x) * abx + (m.y - a.y) * aby) / (abx * abx + aby * aby + 0.00001f);
    t = std::clamp(t, 0.0f, 1.0f);
    const float dx = m.x - (a.x + t * abx), dy = m.y - (a.y + t * aby);
    return std::sqrt(dx * dx + dy * dy);
}

bool IsMouseOverLink(const NodeEditorContext& ctx, const ImVec2& mouse)
{
    // Records outlive their links: without this comparison a link the caller stopped submitting
    // would still catch the mouse.
    const uint64_t previous = ctx.frameIndex - 1;
    for (const auto& [id, link] : ctx.links)
    {
        if (link.lastFrame != previous)
            continue;
        const PinState* start = FindPin(ctx, link.startPin);
        const PinState* end = FindPin(ctx, link.endPin);
        if (start && end && DistanceToSegment(mouse, start->centre, end->centre) < kLinkHitDistance)
            return true;
    }
    return false;
}

void EndLinkDrag(NodeEditorContext& ctx)
{
    ctx.linkDragActive = false;
    ctx.linkDragStartPin = 0;
    ctx.linkDragHoveredPin = 0;
}

void DeselectAllLinks(NodeEditorContext& ctx)
{
    // Selection is kept twice, as a flag in the record and as an id in the list, and both must
    // change together. An id whose record is already erased is passed over.
    for (LinkId id : ctx.selectedLinks)
    {
        auto it = ctx.links.find(id);
        if (it != ctx.links.end())
            it->second.selected = false;
    }
    ctx.selectedLinks.clear();
}

void Link(LinkId id, PinId startPin, PinId endPin, const ImVec4& color, float thickness)
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    VESK_CHECK(ctx.drawList, "NodeEditor::Link outside Begin and End");
    LinkState& link = FindInOrder(ctx.links, ctx.linkOrder, ctx.linkCursor, id);
    link.startPin = startPin;
    link.endPin = endPin;
    link.color = ImGui::ColorConvertFloat4ToU32(color);
    link.thickness = thickness;

    const PinState* start = CachedPin(ctx, link.startState, startPin);
    const PinState* end = CachedPin(ctx, link.endState, endPin);
    // Without both pin records the link is neither drawn nor clickable. lastFrame then stays old,
    // so IsMouseOverLink passes over it in the next frame too.
    if (!start || !end)
        return;
    link.lastFrame = ctx.frameIndex;
    const ImVec2 a = start->centre;
    const ImVec2 b = end->centre;

    // The hit test follows the straight line between the pins, not the drawn curve. It matters
    // only in a frame with a left click or a right release.
    const bool leftClicked = ctx.mouseOwned && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ctx.spacePanHeld;
    const bool rightReleased = ctx.mouseOwned && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    if ((leftClicked || rightReleased) && DistanceToSegment(ImGui::GetMousePos(), a, b) < kLinkHitDistance)
    {
        if (leftClicked)
        {
            // A plain click selects this link alone: nodes selected before must not go with a
            // Delete meant for the link.
            if (!ImGui::GetIO().KeyCtrl)
                ClearSelection();
            link.selected = true;
            // A Ctrl click may land on a link already selected; a second entry would queue its
            // deletion twice.
            if (std::find(ctx.selectedLinks.begin(), ctx.selectedLinks.end(), id) == ctx.selectedLinks.end())
                ctx.selectedLinks.push_back(id);
        }
        if (rightReleased)
            ctx.backgroundMenu = false;
    }

    // The curve, then over it the highlight of a selected link.
    const ImVec2 points[4] = {a, ImVec2(a.x + kLinkTangent, a.y), ImVec2(b.x - kLinkTangent, b.y), b};
    // Tested one wider than the link, because the highlight is.
    if (CurveVisible(ctx, points, thickness + 1.0f))
    {
        // Channel 1 sits above the node bodies, which EndNode draws in channel 0, and below
        // channel 2, which is set again afterwards for what follows.
        ctx.drawList->ChannelsSetCurrent(1);
        ctx.drawList->AddBezierCubic(points[0], points[1], points[2], points[3], link.color, thickness);
        if (link.selected)
            ctx.drawList->AddBezierCubic(points[0], points[1], points[2], points[3], IM_COL32(255, 255, 255, 200),
                                         thickness + 1.0f);
        ctx.drawList->ChannelsSetCurrent(2);
    }
}

bool DrawNewLinkPreview(const ImVec4& color, float thickness)
{
    if (!g_CurrentContext)
        return false;
    NodeEditorContext& ctx = *g_CurrentContext;
    VESK_CHECK(ctx.drawList, "NodeEditor::DrawNewLinkPreview outside Begin and End");
    if (!ctx.linkDragActive)
        return false;
    const PinState* start = FindPin(ctx, ctx.linkDragStartPin);
    if (!start)
        return false;
    DrawCurve(ctx, start->centre, ImGui::GetMousePos(), ImGui::ColorConvertFloat4ToU32(color), thickness);
    return true;
}

bool QueryNewLink(PinId* inputPin, PinId* outputPin)
{
    if (!g_CurrentContext || !g_CurrentContext->linkDragActive)
        return false;
    NodeEditorContext& ctx = *g_CurrentContext;
    const PinState* start = FindPin(ctx, ctx.linkDragStartPin);
    const PinState* hovered = FindPin(ctx, ctx.linkDragHoveredPin);
    if (!start || !hovered || start->nodeId == hovered->nodeId || start->kind == hovered->kind)
        return false;
    // The direction of the drag does not matter: from output 7 to input 3 or the other way round,
    // the caller gets input 3 and output 7.
    const PinState* input = start->kind == PinKind_Input ? start : hovered;
    const PinState* output = start->kind == PinKind_Output ? start : hovered;
    if (inputPin)
        *inputPin = input->id;
    if (outputPin)
        *outputPin = output->id;
    ctx.newLinkReported = true;
    return true;
}

bool AcceptNewItem()
{
    if (!g_CurrentContext || !g_CurrentContext->newLinkReported)
        return false;
    // Ending the drag here keeps QueryNewLink from reporting the same pair again while the button
    // stays down.
    EndLinkDrag(*g_CurrentContext);
    return true;
}

void EndCreate()
{
    if (!g_CurrentContext)
        return;
    // Done after the queries, so in the frame of the release the caller can still accept the link.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left))
        EndLinkDrag(*g_CurrentContext);
    g_CurrentContext->newLinkReported = false;
}

// Moves the selection to the pending lists and erases no record, because QueryDeletedLink still
// reads a link's pins from it.
void DeleteSelection()
{
    if (!g_CurrentContext)
        return;
    NodeEditorContext& ctx = *g_CurrentContext;
    for (LinkId id : ctx.selectedLinks)
    {
        ctx.pendingDeletedLinks.push_back(id);
        auto it = ctx.links.find(id);
        if (it != ctx.links.end())
            it->second.selected = false;
    }
    ctx.selectedLinks.clear();
    for (NodeId id : ctx.selectedNodes)
    {
        ctx.pendingDeletedNodes.push_back(id);
        auto it = ctx.nodes.find(id);
        if (it != ctx.nodes.end())
            it->second.selected = false;
    }
    ctx.selectedNodes.clear();
}

bool BeginDelete()
{
    return g_CurrentContext &&
           (!g_CurrentContext->pendingDeletedLinks.empty() || !g_CurrentContext->pendingDeletedNodes.empty());
}

bool QueryDeletedLink(LinkId* link, PinId* startPin, PinId* endPin)
{
    if (!g_CurrentContext || g_CurrentContext->pendingDeletedLinks.empty())
        return false;
    NodeEditorContext& ctx = *g_CurrentContext;
    // Taken from the back: links queued as 4, 9 are reported as 9, 4. The id leaves the queue
    // here, so one the caller does not accept is not asked about again.
    const LinkId id = ctx.pendingDeletedLinks.back();
    ctx.pendingDeletedLinks.pop_back();
    if (link)
        *link = id;
    if ((startPin || endPin) && id != 0)
    {
        auto it = ctx.links.find(id);
        if (it != ctx.links.end())
        {
            if (startPin)
                *startPin = it->second.startPin;
            if (endPin)
                *endPin = it->second.endPin;
        }
    }
    ctx.queriedDeletedLink = id;
    ctx.deleting = true;
    return true;
}

bool QueryDeletedNode(NodeId* node)
{
    if (!g_CurrentContext || g_CurrentContext->pendingDeletedNodes.empty())
        return false;
    NodeEditorContext& ctx = *g_CurrentContext;
    const NodeId id = ctx.pendingDeletedNodes.back();
    ctx.pendingDeletedNodes.pop_back();
    if (node)
        *node = id;
    ctx.deleting = true;
    return true;
}

bool AcceptDeletedItem()
{
    if (!g_CurrentContext || !g_CurrentContext->deleting)
        return false;
    NodeEditorContext& ctx = *g_CurrentContext;
    // linkOrder holds raw pointers into the map, and FindInOrder reads through them; an erased
    // record would leave one dangling. After the clear, Link fills the order again by lookup.
    if (ctx.queriedDeletedLink != 0 && ctx.links.erase(ctx.queriedDeletedLink) != 0)
        ctx.linkOrder.clear();
    ctx.queriedDeletedLink = 0;
    ctx.deleting = false;
    return true;
}

void EndDelete()
{
    if (!g_CurrentContext)
        return;
    // Drops a query left unanswered, so a later AcceptDeletedItem cannot act on it. Ids still
    // pending wait for the next BeginDelete.
    g_CurrentContext->deleting = false;
    g_CurrentContext->queriedDeletedLink = 0;
}
} // namespace NodeEditor
