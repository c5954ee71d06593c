/*
 * Answers lookups by node id without scanning the flow. Build maps each id to a slot, the node's
 * position in flow.nodes, then groups link indices by the slot at either end; queries turn an id
 * into a slot and read its group. Because results rest on positions, a flow whose structure has
 * changed must be built again before it is queried, which Matches detects.
 */
#include "engine/FlowIndex.h"

#include <algorithm>

namespace
{
constexpr uint32_t kNoSlot = UINT32_MAX;

// Counting sort of the links by the slot of one of their ends, keeping link order in each slot.
void Group(const std::vector<uint32_t>& slotOfLink, size_t slots, std::vector<uint32_t>& offsets,
           std::vector<uint32_t>& grouped)
{
    // Slots {1, 0, 1} with two slots give offsets {0, 1, 3} and grouped {1, 0, 2}: slot s owns the
    // entries from offsets[s] up to offsets[s + 1].
    offsets.assign(slots + 1, 0);
    for (uint32_t slot : slotOfLink)
    {
        if (slot != kNoSlot)
            ++offsets[slot + 1];
    }
    for (size_t i = 1; i <= slots; ++i)
        offsets[i] += offsets[i - 1];
    grouped.assign(offsets[slots], 0);
    // A copy of the starts advances as links are placed; Range still needs the offsets themselves
    // unchanged.
    std::vector<uint32_t> next(offsets.begin(), offsets.end() - 1);
    for (uint32_t link = 0; link < slotOfLink.size(); ++link)
    {
        if (slotOfLink[link] != kNoSlot)
            grouped[next[slotOfLink[link]]++] = link;
    }
}
}

void FlowIndex::Build(const Flow& flow)
{
    m_NodeById.clear();
    m_DenseSlots.clear();
    // Ids are usually dense (an editor numbers its nodes in turn): a table indexed by id then does
    // without the hash map and its allocation per node.
    int64_t lowest = flow.nodes.empty() ? 0 : flow.nodes.front().id;
    int64_t highest = lowest;
    for (const FlowNode& node : flow.nodes)
    {
        lowest = std::min<int64_t>(lowest, node.id);
        highest = std::max<int64_t>(highest, node.id);
    }
    // Bounds the table to four entries per node plus 64: with ten nodes, ids 1 to 104 use it,
    // while 1 to 105 fall back to the map.
    const bool dense = !flow.nodes.empty() && highest - lowest < 4 * static_cast<int64_t>(flow.nodes.size()) + 64;
    m_DenseBase = lowest;
    if (dense)
        m_DenseSlots.assign(static_cast<size_t>(highest - lowest + 1), kNoSlot);
    else
        m_NodeById.reserve(flow.nodes.size());
    for (uint32_t i = 0; i < flow.nodes.size(); ++i)
    {
        // The first node of a repeated id keeps it.
        if (dense)
        {
            uint32_t& slot = m_DenseSlots[static_cast<size_t>(flow.nodes[i].id - lowest)];
            if (slot == kNoSlot)
                slot = i;
        }
        else
            m_NodeById.emplace(flow.nodes[i].id, i);
    }

    // The id tables must be filled by now. A link end naming an unknown node gets kNoSlot, and
    // Group leaves it out.
    const auto slotOf = [&](int32_t id) { return SlotOf(id); };
    std::vector<uint32_t> fromSlots(flow.links.size());
    std::vector<uint32_t> intoSlots(flow.links.size());
    for (size_t i = 0; i < flow.links.size(); ++i)
    {
        fromSlots[i] = slotOf(flow.links[i].fromNode);
        intoSlots[i] = slotOf(flow.links[i].toNode);
    }
    Group(fromSlots, flow.nodes.size(), m_FromOffsets, m_FromLinks);
    Group(intoSlots, flow.nodes.size(), m_IntoOffsets, m_IntoLinks);

    m_Nodes = flow.nodes.data();
    m_Links = flow.links.data();
    m_NodeCount = flow.nodes.size();
    m_LinkCount = flow.links.size();
    m_Revision = flow.StructureRevision();
}

bool FlowIndex::Matches(const Flow& flow) const
{
    // Addresses and counts are compared too, so another flow with an equal revision does not match
    // while its vectors lie elsewhere.
    return m_Revision == flow.StructureRevision() && m_Nodes == flow.nodes.data() && m_NodeCount == flow.nodes.size() &&
           m_Links == flow.links.data() && m_LinkCount == flow.links.size();
}

FlowIndex::LinkRange FlowIndex::Range(const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& links,
                                      uint32_t slot)
{
    // The extra last offset keeps slot + 1 valid for the final slot; a slot without links gives an
    // empty range.
    return {links.data() + offsets[slot], links.data() + offsets[slot + 1]};
}

uint32_t FlowIndex::SlotOf(int32_t id) const
{
    if (!m_DenseSlots.empty())
    {
        // Widened first, so subtracting a negative base from a large id cannot overflow.
        const int64_t offset = int64_t{id} - m_DenseBase;
        return offset >= 0 && offset < static_cast<int64_t>(m_DenseSlots.size())
                   ? m_DenseSlots[static_cast<size_t>(offset)]
                   : kNoSlot;
    }
    const auto found = m_NodeById.find(id);
    return found != m_NodeById.end() ? found->second : kNoSlot;
}

FlowNode* FlowIndex::FindNode(Flow& flow, int32_t id) const
{
    const uint32_t slot = SlotOf(id);
    return slot != kNoSlot ? &flow.nodes[slot] : nullptr;
}

const FlowLink* FlowIndex::FirstLinkInto(const Flow& flow, int32_t nodeId, std::string_view pin) const
{
    const uint32_t slot = SlotOf(nodeId);
    if (slot == kNoSlot)
        return nullptr;
    // Groups keep link order, so the earliest matching link in flow.links wins.
    for (uint32_t index : Range(m_IntoOffsets, m_IntoLinks, slot))
    {
        if (flow.links[index].toPin == pin)
            return &flow.links[index];
    }
    return nullptr;
}

FlowIndex::LinkRange FlowIndex::LinksFrom(int32_t nodeId) const
{
    const uint32_t slot = SlotOf(nodeId);
    if (slot == kNoSlot)
        return {};
    return Range(m_FromOffsets, m_FromLinks, slot);
}
