#include "engine/Flow.h"

#include "core/UtcTime.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <utility>

namespace
{
// A file may hold the largest id; the next one then stays there instead of overflowing.
int32_t NextId(int32_t id)
{
    return id < std::numeric_limits<int32_t>::max() ? id + 1 : id;
}
} // namespace

Flow::Flow()
{
    metadata.created = CurrentUtcTimestamp();
    metadata.modified = metadata.created;
}

std::string Flow::CurrentUtcTimestamp()
{
    return FormatUtcTime(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ");
}

void Flow::AddNode(FlowNode node)
{
    int32_t id = node.id;
    nodes.push_back(std::move(node));
    ++m_StructureRevision;
    if (id >= nextNodeId)
        nextNodeId = NextId(id);
}

void Flow::AddLink(FlowLink link)
{
    int32_t id = link.id;
    links.push_back(std::move(link));
    ++m_StructureRevision;
    if (id >= nextLinkId)
        nextLinkId = NextId(id);
}

bool Flow::RemoveNode(int32_t id)
{
    const auto node = std::find_if(nodes.begin(), nodes.end(), [id](const FlowNode& n) { return n.id == id; });
    if (node == nodes.end())
        return false;
    nodes.erase(node);
    std::erase_if(links, [id](const FlowLink& link) { return link.fromNode == id || link.toNode == id; });
    ++m_StructureRevision;
    return true;
}

bool Flow::RemoveLink(int32_t id)
{
    const auto link = std::find_if(links.begin(), links.end(), [id](const FlowLink& l) { return l.id == id; });
    if (link == links.end())
        return false;
    links.erase(link);
    ++m_StructureRevision;
    return true;
}

FlowNode* Flow::FindNode(int32_t id)
{
    for (FlowNode& node : nodes)
        if (node.id == id)
            return &node;
    return nullptr;
}

const FlowNode* Flow::FindNode(int32_t id) const
{
    return const_cast<Flow*>(this)->FindNode(id);
}

void Flow::AddHistoryEntry(const ExecutionHistoryEntry& entry)
{
    executionHistory.push_back(entry);
    if (executionHistory.size() > kMaxHistoryEntries)
        executionHistory.erase(executionHistory.begin());
}

void Flow::UpdateModifiedTime()
{
    metadata.modified = CurrentUtcTimestamp();
}

namespace
{
constexpr size_t kMaxFlowIdBytes = 255;
}

bool IsValidFlowId(const std::string& flowId)
{
    if (flowId.empty() || flowId == "." || flowId == ".." || flowId.size() > kMaxFlowIdBytes)
        return false;
    return flowId.find('/') == std::string::npos && flowId.find('\0') == std::string::npos;
}
