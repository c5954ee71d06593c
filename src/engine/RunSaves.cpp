/*
 * Saves flow files through one process-wide cache of per-path savers. A save fetches the path's
 * entry under the cache's mutex, lets that mutex go, then writes under the entry's own mutex, so a
 * slow write blocks neither lookups nor saves of other files. Shared ownership keeps an entry
 * alive when newer paths push it out during its save.
 */
#include "engine/RunSaves.h"

#include <filesystem>
#include <list>
#include <memory>
#include <mutex>

#include "core/RepeatedFileSave.h"
#include "engine/FlowStore.h"

namespace
{
struct RunSaveEntry
{
    explicit RunSaveEntry(const std::string& path)
        : file(path), save(path, std::filesystem::path(path).parent_path() / FlowStore::kRecordsDirectoryName)
    {
    }
    const std::string file;
    std::mutex saving;
    RepeatedFileSave save;
};

// The files saved lately, the newest first. An entry pushed out while in use ends with its save.
class RunSaveEntries
{
public:
    std::shared_ptr<RunSaveEntry> For(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto it = m_Newest.begin(); it != m_Newest.end(); ++it)
        {
            if ((*it)->file == path)
            {
                // Relinks the list node without allocating, so the back stays the least recently
                // used entry, the one to drop.
                m_Newest.splice(m_Newest.begin(), m_Newest, it);
                return m_Newest.front();
            }
        }
        m_Newest.push_front(std::make_shared<RunSaveEntry>(path));
        if (m_Newest.size() > kKept)
            m_Newest.pop_back();
        return m_Newest.front();
    }

private:
    static constexpr size_t kKept = 32;
    std::mutex m_Mutex;
    std::list<std::shared_ptr<RunSaveEntry>> m_Newest;
};
} // namespace

bool RunSaves::Save(const std::string& path, std::string_view content, std::string* error, FileIdentity* written,
                    const std::function<bool()>& beforeReplace)
{
    // Ended with the process, which removes the kept files.
    static RunSaveEntries entries;
    const std::shared_ptr<RunSaveEntry> entry = entries.For(path);
    // Declared after entry, so it unlocks before the last reference can destroy the mutex.
    std::lock_guard<std::mutex> lock(entry->saving);
    return entry->save.Save(content, error, written, beforeReplace);
}
