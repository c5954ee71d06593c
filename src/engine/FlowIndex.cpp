#include "engine/FlowIndex.h"

namespace
{
const std::vector<uint32_t> kNoLinks;
}

void FlowIndex::Build(const Flow& flow)
{
    m_NodeById.clear();
    m_LinksFrom.clear();
    m_LinksInto.clear();
    m_NodeById.reserve(flow.nodes.size());
    for (uint32_t i = 0; i < flow.nodes.size(); ++i)
        m_NodeById.emplace(flow.nodes[i].id, i); // emplace keeps the first node of a repeated id
    for (uint32_t i = 0; i < flow.links.size(); ++i)
    {
        m_LinksFrom[flow.links[i].fromNode].push_back(i);
        m_LinksInto[flow.links[i].toNode].push_back(i);
    }
    m_Nodes = flow.nodes.data();
    m_Links = flow.links.data();
    m_NodeCount = flow.nodes.size();
    m_LinkCount = flow.links.size();
}

bool FlowIndex::Matches(const Flow& flow) const
{
    return m_Nodes == flow.nodes.data() && m_NodeCount == flow.nodes.size() && m_Links == flow.links.data() &&
           m_LinkCount == flow.links.size();
}

FlowNode* FlowIndex::FindNode(Flow& flow, int32_t id) const
{
    auto found = m_NodeById.find(id);
    return found != m_NodeById.end() ? &flow.nodes[found->second] : nullptr;
}

const FlowLink* FlowIndex::FirstLinkInto(const Flow& flow, int32_t nodeId, std::string_view pin) const
{
    auto found = m_LinksInto.find(nodeId);
    if (found == m_LinksInto.end())
        return nullptr;
    for (uint32_t index : found->second)
    {
        if (flow.links[index].toPin == pin)
            return &flow.links[index];
    }
    return nullptr;
}

const std::vector<uint32_t>& FlowIndex::LinksFrom(int32_t nodeId) const
{
    auto found = m_LinksFrom.find(nodeId);
    return found != m_LinksFrom.end() ? found->second : kNoLinks;
}
