#pragma once

#include "engine/Flow.h"

#include <cstdint>
#include <string>
#include <vector>

// The flow view's private clipboard: copies of nodes and of the links among them. It outlives the
// flow it was filled from, so nodes copied in one flow can be pasted into the next.
class NodeClipboard
{
public:
    // What a paste added; `error` says why nothing was added.
    struct PasteResult
    {
        int32_t firstNodeId = 0;
        int32_t firstLinkId = 0;
        size_t nodeCount = 0;
        size_t linkCount = 0;
        std::string error;
    };

    // Replaces the contents with the flow's nodes of these ids (in this order; ids the flow lacks
    // are skipped) and with the flow's links whose two ends are both among them (in flow order).
    void Copy(const Flow& flow, const std::vector<int32_t>& nodeIds);
    // Adds a copy of the contents to the flow. Nodes get ids above the flow's largest (and not
    // below firstNodeId), links ids not below firstLinkId and above the flow's largest; a link is
    // kept only when both its ends were pasted. The group keeps its layout, its middle at
    // (centreX, centreY), moved on by a step while it would cover nodes already there, so that
    // the copy is seen. When the ids run out nothing is added and the result says why.
    PasteResult PasteInto(Flow& flow, float centreX, float centreY, int64_t firstNodeId, int64_t firstLinkId) const;

    bool Empty() const { return m_Nodes.empty() && m_Links.empty(); }
    const std::vector<FlowNode>& Nodes() const { return m_Nodes; }
    const std::vector<FlowLink>& Links() const { return m_Links; }

    // How far a paste moves (canvas units, on both axes) off nodes it would cover.
    static constexpr float kPasteStep = 32.0f;

private:
    std::vector<FlowNode> m_Nodes;
    std::vector<FlowLink> m_Links;
};
