#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Flow.h"

// Lookups a run makes for every node it executes and every input it reads: nodes by id, links by
// target node and by source node. Built once per run, so a run costs time linear in its nodes
// rather than nodes times links. It describes the flow as it was when built; Matches tells
// whether nodes or links were added or removed since.
class FlowIndex
{
public:
    void Build(const Flow& flow);
    bool Matches(const Flow& flow) const;

    // The first node with this id, or null.
    FlowNode* FindNode(Flow& flow, int32_t id) const;
    // The first link, in link order, into this node's pin, or null.
    const FlowLink* FirstLinkInto(const Flow& flow, int32_t nodeId, std::string_view pin) const;
    // Indices into flow.links of the links leaving this node, in link order.
    const std::vector<uint32_t>& LinksFrom(int32_t nodeId) const;

private:
    std::unordered_map<int32_t, uint32_t> m_NodeById;
    std::unordered_map<int32_t, std::vector<uint32_t>> m_LinksFrom;
    std::unordered_map<int32_t, std::vector<uint32_t>> m_LinksInto;
    const FlowNode* m_Nodes = nullptr;
    const FlowLink* m_Links = nullptr;
    size_t m_NodeCount = 0;
    size_t m_LinkCount = 0;
};
