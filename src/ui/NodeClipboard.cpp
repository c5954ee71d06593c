#include "ui/NodeClipboard.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace
{
constexpr int64_t kLargestId = std::numeric_limits<int32_t>::max();
// Two nodes whose corners lie closer than about this (canvas units) cover each other.
constexpr float kCoverCell = 8.0f;
// A group that still covers nodes after this many steps is pasted where it stands.
constexpr int kMaxPasteSteps = 64;

uint64_t CellKey(int64_t cx, int64_t cy)
{
    return (static_cast<uint64_t>(cx) << 32) ^ (static_cast<uint64_t>(cy) & 0xffffffffu);
}

int64_t CellOf(float v) { return static_cast<int64_t>(std::floor(v / kCoverCell)); }

// The corners of the flow's nodes, by cell, to tell in constant time whether a node placed at a
// point would lie on one of them.
class NodeCorners
{
public:
    explicit NodeCorners(const Flow& flow)
    {
        m_Cells.reserve(flow.nodes.size());
        for (const FlowNode& node : flow.nodes)
            m_Cells.insert(CellKey(CellOf(node.x), CellOf(node.y)));
    }

    bool Covers(float x, float y) const
    {
        const int64_t cx = CellOf(x);
        const int64_t cy = CellOf(y);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                if (m_Cells.count(CellKey(cx + dx, cy + dy)) != 0)
                    return true;
        return false;
    }

private:
    std::unordered_set<uint64_t> m_Cells;
};
} // namespace

void NodeClipboard::Copy(const Flow& flow, const std::vector<int32_t>& nodeIds)
{
    std::unordered_map<int32_t, const FlowNode*> byId;
    byId.reserve(flow.nodes.size());
    for (const FlowNode& node : flow.nodes)
        byId.emplace(node.id, &node); // the first node of an id, as Flow::FindNode finds it

    std::vector<FlowNode> nodes;
    nodes.reserve(nodeIds.size());
    std::unordered_set<int32_t> copied;
    copied.reserve(nodeIds.size());
    for (int32_t id : nodeIds)
    {
        const auto found = byId.find(id);
        if (found == byId.end())
            continue;
        nodes.push_back(*found->second);
        copied.insert(id);
    }
    std::vector<FlowLink> links;
    for (const FlowLink& link : flow.links)
        if (copied.count(link.fromNode) != 0 && copied.count(link.toNode) != 0)
            links.push_back(link);
    m_Nodes = std::move(nodes);
    m_Links = std::move(links);
}

NodeClipboard::PasteResult NodeClipboard::PasteInto(Flow& flow, float centreX, float centreY, int64_t firstNodeId,
                                                    int64_t firstLinkId) const
{
    PasteResult result;
    if (m_Nodes.empty())
        return result; // links alone have no ends to join

    int64_t largestNode = 0;
    for (const FlowNode& node : flow.nodes)
        largestNode = std::max<int64_t>(largestNode, node.id);
    const int64_t firstNode = std::max<int64_t>(largestNode + 1, firstNodeId);
    const int64_t nodeCount = static_cast<int64_t>(m_Nodes.size());
    if (firstNode + nodeCount - 1 > kLargestId)
    {
        result.error = "Cannot paste: the flow has no free node ids above " +
                       std::to_string(std::max<int64_t>(largestNode, firstNodeId - 1));
        return result;
    }

    // Old id to new id; a later equal old id wins, as the later copy is the one links find.
    std::unordered_map<int32_t, int32_t> newIds;
    newIds.reserve(m_Nodes.size());
    for (size_t i = 0; i < m_Nodes.size(); ++i)
        newIds[m_Nodes[i].id] = static_cast<int32_t>(firstNode + static_cast<int64_t>(i));

    std::vector<const FlowLink*> kept;
    kept.reserve(m_Links.size());
    for (const FlowLink& link : m_Links)
        if (newIds.count(link.fromNode) != 0 && newIds.count(link.toNode) != 0)
            kept.push_back(&link);
    int64_t largestLink = 0;
    for (const FlowLink& link : flow.links)
        largestLink = std::max<int64_t>(largestLink, link.id);
    const int64_t firstLink = std::max<int64_t>(largestLink + 1, firstLinkId);
    const int64_t linkCount = static_cast<int64_t>(kept.size());
    if (linkCount > 0 && firstLink + linkCount - 1 > kLargestId)
    {
        result.error = "Cannot paste: the flow has no free link ids above " +
                       std::to_string(std::max<int64_t>(largestLink, firstLinkId - 1));
        return result;
    }

    // The group's bounding box (of the nodes' corners) is centred on the given point.
    float minX = m_Nodes[0].x, maxX = m_Nodes[0].x, minY = m_Nodes[0].y, maxY = m_Nodes[0].y;
    for (const FlowNode& node : m_Nodes)
    {
        minX = std::min(minX, node.x);
        maxX = std::max(maxX, node.x);
        minY = std::min(minY, node.y);
        maxY = std::max(maxY, node.y);
    }
    float dx = centreX - (minX + maxX) / 2.0f;
    float dy = centreY - (minY + maxY) / 2.0f;
    // A copy laid exactly over its original, or over an earlier paste, could not be seen.
    const NodeCorners corners(flow);
    for (int step = 0; step < kMaxPasteSteps; ++step)
    {
        const bool covers = std::any_of(m_Nodes.begin(), m_Nodes.end(),
                                        [&](const FlowNode& node) { return corners.Covers(node.x + dx, node.y + dy); });
        if (!covers)
            break;
        dx += kPasteStep;
        dy += kPasteStep;
    }

    flow.nodes.reserve(flow.nodes.size() + m_Nodes.size());
    for (size_t i = 0; i < m_Nodes.size(); ++i)
    {
        FlowNode node = m_Nodes[i];
        node.id = static_cast<int32_t>(firstNode + static_cast<int64_t>(i));
        node.x += dx;
        node.y += dy;
        flow.AddNode(std::move(node));
    }
    flow.links.reserve(flow.links.size() + kept.size());
    int64_t linkId = firstLink;
    for (const FlowLink* link : kept)
    {
        FlowLink copy = *link;
        copy.id = static_cast<int32_t>(linkId++);
        copy.fromNode = newIds[link->fromNode];
        copy.toNode = newIds[link->toNode];
        flow.AddLink(std::move(copy));
    }
    flow.UpdateModifiedTime();
    result.firstNodeId = static_cast<int32_t>(firstNode);
    result.firstLinkId = linkCount > 0 ? static_cast<int32_t>(firstLink) : 0;
    result.nodeCount = m_Nodes.size();
    result.linkCount = kept.size();
    return result;
}
