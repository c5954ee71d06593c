#include "engine/FlowRunSave.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/Logger.h"
#include "engine/FlowFileLock.h"
#include "engine/FlowStore.h"
#include "engine/SecretMask.h"

void FlowRunSave::Begin(const Flow& flow)
{
    m_Flow = &flow;
    m_NodeIds.clear();
    m_NodeStart.clear();
    m_Properties.clear();
    m_NodeIds.reserve(flow.nodes.size());
    m_NodeStart.reserve(flow.nodes.size() + 1);
    size_t count = 0;
    for (const FlowNode& node : flow.nodes)
        count += node.properties.size();
    m_Properties.reserve(count);
    for (const FlowNode& node : flow.nodes)
    {
        m_NodeIds.push_back(node.id);
        m_NodeStart.push_back(m_Properties.size());
        m_Properties.insert(m_Properties.end(), node.properties.begin(), node.properties.end());
    }
    m_NodeStart.push_back(m_Properties.size());
    m_BeganAsStamped = flow.fileStamp.file.Known() && flow.ContentFingerprint() == flow.fileStamp.content;
}

bool FlowRunSave::FileUnchangedSinceBegin(const Flow& flow, const std::string& path) const
{
    return m_Flow == &flow && m_BeganAsStamped && path == flow.file && flow.fileStamp.file.Known() &&
           FileIdentity::OfPath(path) == flow.fileStamp.file;
}

std::string FlowRunSave::FlowFilePath(const Flow& flow)
{
    if (!flow.file.empty())
        return flow.file;
    if (!flow.directory.empty())
        return FlowStore::FileIn(flow.directory);
    return "";
}

std::vector<FlowRunSave::Change> FlowRunSave::CollectChanges(Flow& flow, const SecretMask& secrets,
                                                             bool& propertyLost) const
{
    std::vector<Change> changes;
    propertyLost = false;
    // Without a baseline for this flow (no run began on it) nothing counts as the run's output.
    if (m_Flow != &flow)
        return changes;
    for (size_t i = 0; i < flow.nodes.size() && i < m_NodeIds.size(); ++i)
    {
        FlowNode& node = flow.nodes[i];
        if (node.id != m_NodeIds[i])
        {
            propertyLost = true;
            continue;
        }
        const auto first = m_Properties.begin() + static_cast<ptrdiff_t>(m_NodeStart[i]);
        const auto last = m_Properties.begin() + static_cast<ptrdiff_t>(m_NodeStart[i + 1]);
        size_t kept = 0;
        for (auto it = node.properties.begin(); it != node.properties.end();)
        {
            const auto old = std::lower_bound(
                first, last, it->first, [](const auto& entry, const std::string& name) { return entry.first < name; });
            const bool existed = old != last && old->first == it->first;
            kept += existed ? 1 : 0;
            if (existed && old->second == it->second)
            {
                ++it;
                continue;
            }
            if (secrets.Carries(it->second))
            {
                // An output carrying a secret goes back to what the node held before the run, so
                // no later save writes it either.
                if (!existed || secrets.Carries(old->second))
                {
                    kept -= existed ? 1 : 0; // the file keeps what the user typed there
                    it = node.properties.erase(it);
                    continue;
                }
                it->second = old->second;
                ++it;
                continue;
            }
            changes.push_back(Change{node.id, node.type, it->first, it->second});
            ++it;
        }
        if (kept != static_cast<size_t>(last - first))
            propertyLost = true;
    }
    if (flow.nodes.size() != m_NodeIds.size())
        propertyLost = true;
    return changes;
}

bool FlowRunSave::Save(Flow& flow, ExecutionHistoryEntry entry, const SecretMask& secrets,
                       const std::function<bool()>& beforeReplace)
{
    Logger& logger = Logger::Instance();
    entry.errorMessage = secrets.Redact(entry.errorMessage);
    flow.AddHistoryEntry(entry);
    bool propertyLost = false;
    const std::vector<Change> changes = CollectChanges(flow, secrets, propertyLost);

    const std::string path = FlowFilePath(flow);
    if (path.empty())
        return false;
    const std::filesystem::path target(path);
    if (target.has_parent_path())
    {
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec)
        {
            logger.Error("Failed to create flow file: " + path + " (" + ec.message() + ")");
            return false;
        }
    }

    // A flow loaded by id next time is a copy of the one saved here, while the file stays as saved.
    const auto save = [&path, &beforeReplace](Flow& saved) {
        if (!Flow::SaveToFileLocked(&saved, path, Flow::FileWrite::RunEnd, beforeReplace))
            return false;
        FlowStore::Remember(saved);
        return true;
    };
    FlowFileLock lock(path);
    std::error_code ec;
    const bool exists = std::filesystem::exists(target, ec);
    if (!exists && !ec)
        return save(flow);
    // The flow holds what the file held plus the run's outputs and entry: the merge itself.
    if (!propertyLost && FileUnchangedSinceBegin(flow, path))
        return save(flow);

    // The flow no longer matches the file once the merge is written.
    flow.fileStamp = FlowFileStamp{};
    std::unique_ptr<Flow> onDisk = Flow::LoadFromFile(path, false);
    if (!onDisk)
    {
        // Whatever is there now (a file being edited by hand, say) is not replaced by a guess.
        logger.Warn("Cannot save the run into " + path + ": the file cannot be read; it is left as it is");
        return false;
    }
    for (const Change& change : changes)
    {
        FlowNode* node = onDisk->FindNode(change.nodeId);
        // A node deleted or replaced while the run was going takes no outputs of the old one.
        if (node && node->type == change.nodeType)
            node->properties[change.key] = change.value;
    }
    onDisk->AddHistoryEntry(entry);
    return save(*onDisk);
}
