#include "engine/FlowStore.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/FlowNodeTypes.h"
#include "engine/ParsedFlowCache.h"

namespace fs = std::filesystem;

bool FlowStore::IsValidId(const std::string& id)
{
    if (id.empty() || id == "." || id == ".." || id.size() > kMaxIdBytes)
        return false;
    return id.find('/') == std::string::npos && id.find('\0') == std::string::npos;
}

bool FlowStore::IsValidNewId(const std::string& id)
{
    if (id.empty() || id.size() > kMaxIdBytes)
        return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; });
}

std::string FlowStore::FileIn(const std::string& directory) { return (fs::path(directory) / kFlowFileName).string(); }

bool FlowStore::IsEngineOwnedFile(const std::string& flowDirectory, const std::string& flowFile,
                                  const std::string& path)
{
    if (flowDirectory.empty() || path.empty())
        return false;
    std::error_code error;
    const fs::path target(path);
    const fs::path where = fs::weakly_canonical(target.parent_path(), error) / target.filename();
    if (error)
        return true; // what cannot be resolved is not written
    const fs::path directory = fs::weakly_canonical(flowDirectory, error);
    if (error)
        return true;
    if (where == directory / kFlowFileName)
        return true;
    if (!flowFile.empty())
    {
        const fs::path file(flowFile);
        if (where == fs::weakly_canonical(file.parent_path(), error) / file.filename() || error)
            return true;
    }
    const fs::path records = directory / kRecordsDirectoryName;
    const fs::path relative = where.lexically_relative(records);
    return where == records || (!relative.empty() && *relative.begin() != "..");
}

std::string FlowStore::DirectoryOf(const std::string& id) const { return (fs::path(m_FlowsDirectory) / id).string(); }

std::string FlowStore::FileOf(const std::string& id) const { return FileIn(DirectoryOf(id)); }

bool FlowStore::Exists(const std::string& id) const
{
    std::error_code ec;
    return fs::symlink_status(FileOf(id), ec).type() != fs::file_type::not_found;
}

std::shared_ptr<Flow> FlowStore::Load(const std::string& id) const
{
    if (!IsValidId(id))
        return nullptr;
    return LoadFile(FileOf(id));
}

namespace
{
// How long a file must have been left alone before it was read for the flow read from it to be
// kept. A file written in place again within one tick of the file system's clock can keep its
// size and modification time; one that was older when it was read shows any later write by a
// later time. Generous, for file systems whose times go by whole seconds.
constexpr std::chrono::seconds kSettledFor{2};

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

std::shared_ptr<Flow> FlowStore::LoadFile(const std::string& file)
{
    ParsedFlowCache& cache = ParsedFlowCache::Shared();
    std::shared_ptr<Flow> flow = cache.Find(file, FileIdentity::OfPath(file));
    if (flow)
    {
        Logger::Instance().Info("Loaded flow from " + file);
    }
    else
    {
        const int64_t readAt = NowNs();
        flow = Flow::LoadFromFile(file);
        if (flow && flow->fileStamp.file.modifiedNs < readAt - std::chrono::nanoseconds(kSettledFor).count())
            cache.Keep(file, *flow);
        else
            cache.Forget(file);
    }
    if (flow)
        flow->ownNodeTypes = FlowNodeTypes::Load(flow->directory);
    return flow;
}

void FlowStore::Remember(const Flow& saved)
{
    // The save made a new file (written beside it, then renamed over it), so a write after it
    // shows another inode or a later time. The flow stands for the file only when loading the
    // file would give it back as it is.
    if (saved.file.empty())
        return;
    if (saved.LoadsBackUnchanged() && saved.fileStamp.content == saved.ContentFingerprint())
        ParsedFlowCache::Shared().Keep(saved.file, saved);
    else
        ParsedFlowCache::Shared().Forget(saved.file);
}
