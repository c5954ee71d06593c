#include "engine/Flow.h"

#include "core/UtcTime.h"

#include <algorithm>
#include <bit>
#include <ctime>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>

namespace
{
// A file may hold the largest id; the next one then stays there instead of overflowing.
int32_t NextId(int32_t id) { return id < std::numeric_limits<int32_t>::max() ? id + 1 : id; }

// Appends a node or a link; the flow's next free id for its kind moves past the item's id.
template <typename Item>
void Append(std::vector<Item>& items, Item&& item, int32_t& nextId)
{
    const int32_t id = item.id;
    items.push_back(std::move(item));
    if (id >= nextId)
        nextId = NextId(id);
}

// Removes the first node or link with this id; false when there is none.
template <typename Item>
bool EraseFirst(std::vector<Item>& items, int32_t id)
{
    const auto found = std::find_if(items.begin(), items.end(), [id](const Item& item) { return item.id == id; });
    if (found == items.end())
        return false;
    items.erase(found);
    return true;
}
} // namespace

Flow::Flow()
{
    metadata.created = CurrentUtcTimestamp();
    metadata.modified = metadata.created;
}

std::string Flow::CurrentUtcTimestamp() { return FormatUtcTime(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ"); }

void Flow::AddNode(FlowNode node)
{
    Append(nodes, std::move(node), nextNodeId);
    ++m_StructureRevision;
}

void Flow::AddLink(FlowLink link)
{
    Append(links, std::move(link), nextLinkId);
    ++m_StructureRevision;
}

bool Flow::RemoveNode(int32_t id)
{
    if (!EraseFirst(nodes, id))
        return false;
    std::erase_if(links, [id](const FlowLink& link) { return link.fromNode == id || link.toNode == id; });
    ++m_StructureRevision;
    return true;
}

bool Flow::RemoveLink(int32_t id)
{
    if (!EraseFirst(links, id))
        return false;
    ++m_StructureRevision;
    return true;
}

bool Flow::EditNodeProperty(int32_t nodeId, const std::string& key, const std::string& value)
{
    FlowNode* node = FindNode(nodeId);
    if (!node)
        return false;
    node->properties[key] = value;
    m_EditedNodes.insert(nodeId);
    return true;
}

std::set<int32_t> Flow::TakeEditedNodes() { return std::exchange(m_EditedNodes, {}); }

FlowNode* Flow::FindNode(int32_t id)
{
    for (FlowNode& node : nodes)
        if (node.id == id)
            return &node;
    return nullptr;
}

const FlowNode* Flow::FindNode(int32_t id) const { return const_cast<Flow*>(this)->FindNode(id); }

void Flow::AddHistoryEntry(const ExecutionHistoryEntry& entry)
{
    // The oldest goes before the new one comes: a full history then never grows its storage.
    if (executionHistory.size() >= kMaxHistoryEntries)
        executionHistory.erase(executionHistory.begin());
    executionHistory.push_back(entry);
}

void Flow::UpdateModifiedTime() { metadata.modified = CurrentUtcTimestamp(); }

namespace
{
// Every field goes in with its length, so moving text from one field to the next changes the hash.
class Fingerprint
{
public:
    void Add(std::string_view text)
    {
        Mix(std::hash<std::string_view>{}(text));
        Mix(text.size());
    }
    void Add(int64_t value) { Mix(static_cast<uint64_t>(value)); }
    void Add(float value) { Mix(std::bit_cast<uint32_t>(value)); }
    uint64_t Value() const { return m_Hash; }

private:
    void Mix(uint64_t value)
    {
        m_Hash ^= value + 0x9e3779b97f4a7c15ull + (m_Hash << 6) + (m_Hash >> 2);
        m_Hash *= 0xff51afd7ed558ccdull;
    }
    uint64_t m_Hash = 0xcbf29ce484222325ull;
};
} // namespace

uint64_t Flow::ContentFingerprint() const
{
    Fingerprint f;
    f.Add(name);
    f.Add(version);
    f.Add(int64_t{logLevel});
    f.Add(metadata.created);
    f.Add(metadata.modified);
    f.Add(viewport.panX);
    f.Add(viewport.panY);
    f.Add(viewport.zoom);
    f.Add(static_cast<int64_t>(nodes.size()));
    for (const FlowNode& node : nodes)
    {
        f.Add(int64_t{node.id});
        f.Add(node.type);
        f.Add(node.x);
        f.Add(node.y);
        f.Add(static_cast<int64_t>(node.properties.size()));
        for (const auto& [key, value] : node.properties)
        {
            f.Add(key);
            f.Add(value);
        }
    }
    f.Add(static_cast<int64_t>(links.size()));
    for (const FlowLink& link : links)
    {
        f.Add(int64_t{link.id});
        f.Add(int64_t{link.fromNode});
        f.Add(link.fromPin);
        f.Add(int64_t{link.toNode});
        f.Add(link.toPin);
    }
    f.Add(static_cast<int64_t>(executionHistory.size()));
    for (const ExecutionHistoryEntry& entry : executionHistory)
    {
        f.Add(entry.timestamp);
        f.Add(entry.triggerType);
        f.Add(int64_t{entry.triggerNodeId});
        f.Add(int64_t{entry.success});
        f.Add(int64_t{entry.nodeCount});
        f.Add(entry.errorMessage);
    }
    return f.Value();
}
