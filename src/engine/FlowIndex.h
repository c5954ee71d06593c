#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Flow.h"

// Lookups a run makes for every node it executes and every input it reads: nodes by id, links by
// target node and by source node. Built once per run, so a run costs time linear in its nodes
// rather than nodes times links. It describes the flow as it was when built; Matches tells
// whether nodes or links were added or removed since (by the flow's structure revision, and for
// edits made on its vectors directly, by where and how large they are).
class FlowIndex
{
public:
    struct LinkRange
    {
        const uint32_t* first = nullptr;
        const uint32_t* last = nullptr;
        const uint32_t* begin() const { return first; }
        const uint32_t* end() const { return last; }
        size_t size() const { return static_cast<size_t>(last - first); }
    };

    void Build(const Flow& flow);
    bool Matches(const Flow& flow) const;

    // The first node with this id, or null.
    FlowNode* FindNode(Flow& flow, int32_t id) const;
    // The first link, in link order, into this node's pin, or null.
    const FlowLink* FirstLinkInto(const Flow& flow, int32_t nodeId, std::string_view pin) const;
    // Indices into flow.links of the links leaving this node, in link order; empty for an id no
    // node of the flow has.
    LinkRange LinksFrom(int32_t nodeId) const;

private:
    static LinkRange Range(const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& links, uint32_t slot);
    // The position of the first node with this id, or kNoSlot.
    uint32_t SlotOf(int32_t id) const;

    // Node id -> position in flow.nodes of its first node; links grouped by that position, in
    // link order (offsets[slot] .. offsets[slot + 1]).
    // Dense ids use the table (id - m_DenseBase -> position), others the map.
    std::unordered_map<int32_t, uint32_t> m_NodeById;
    std::vector<uint32_t> m_DenseSlots;
    int64_t m_DenseBase = 0;
    std::vector<uint32_t> m_FromOffsets, m_FromLinks;
    std::vector<uint32_t> m_IntoOffsets, m_IntoLinks;
    const FlowNode* m_Nodes = nullptr;
    const FlowLink* m_Links = nullptr;
    size_t m_NodeCount = 0;
    size_t m_LinkCount = 0;
    uint64_t m_Revision = 0;
};
