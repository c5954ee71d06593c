#include "engine/ParsedFlowCache.h"

#include <algorithm>

#include "engine/Flow.h"

ParsedFlowCache& ParsedFlowCache::Shared()
{
    static ParsedFlowCache cache;
    return cache;
}

std::unique_ptr<Flow> ParsedFlowCache::Find(const std::string& path, const FileIdentity& identity)
{
    if (!identity.Known())
        return nullptr;
    std::shared_ptr<const Flow> kept;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (Entry& entry : m_Entries)
        {
            if (entry.path == path)
            {
                if (entry.identity != identity)
                    return nullptr;
                entry.used = ++m_Clock;
                kept = entry.flow;
                break;
            }
        }
    }
    // Copied outside the lock: the kept flow is never changed, so copies may be taken at once.
    return kept ? std::make_unique<Flow>(*kept) : nullptr;
}

void ParsedFlowCache::Keep(const std::string& path, const Flow& flow)
{
    const FileIdentity& identity = flow.fileStamp.file;
    if (!identity.Known() || identity.size > kMaxFileBytes)
    {
        Forget(path);
        return;
    }
    // A flow of its own: the caller goes on using and changing the one it has.
    auto copy = std::make_shared<Flow>(flow);
    copy->TakeEditedNodes();
    copy->ownNodeTypes.reset(); // a load reads the nodes directory again, which may have changed
    std::shared_ptr<const Flow> dropped;
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto found = std::find_if(m_Entries.begin(), m_Entries.end(), [&](const Entry& e) { return e.path == path; });
    if (found == m_Entries.end())
    {
        if (m_Entries.size() >= kMaxFlows)
            found = std::min_element(m_Entries.begin(), m_Entries.end(),
                                     [](const Entry& a, const Entry& b) { return a.used < b.used; });
        else
            found = m_Entries.insert(m_Entries.end(), Entry{});
    }
    dropped = std::move(found->flow); // freed once the lock is let go
    *found = Entry{path, identity, std::move(copy), ++m_Clock};
}

void ParsedFlowCache::Forget(const std::string& path)
{
    std::shared_ptr<const Flow> dropped;
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto found = std::find_if(m_Entries.begin(), m_Entries.end(), [&](const Entry& e) { return e.path == path; });
    if (found == m_Entries.end())
        return;
    dropped = std::move(found->flow);
    m_Entries.erase(found);
}

void ParsedFlowCache::Clear()
{
    std::vector<Entry> dropped;
    std::lock_guard<std::mutex> lock(m_Mutex);
    dropped.swap(m_Entries);
}
