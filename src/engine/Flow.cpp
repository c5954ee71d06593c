#include "engine/Flow.h"

#include "core/UtcTime.h"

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
    if (id >= nextNodeId)
        nextNodeId = NextId(id);
}

void Flow::AddLink(FlowLink link)
{
    int32_t id = link.id;
    links.push_back(std::move(link));
    if (id >= nextLinkId)
        nextLinkId = NextId(id);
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
