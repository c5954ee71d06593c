#include "engine/FlowStore.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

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

std::string FlowStore::NodesDirectoryIn(const std::string& directory)
{
    return (fs::path(directory) / kNodesDirectoryName).string();
}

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

bool FlowStore::Scan(const std::function<bool(const ScanEntry&)>& visit, std::error_code& error) const
{
    error.clear();
    fs::directory_iterator it(m_FlowsDirectory, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
    {
        ScanEntry entry;
        entry.id = it->path().filename().string();
        entry.isDirectory = it->is_directory(entry.error);
        if (!entry.error && entry.isDirectory)
        {
            entry.file = FileIn(it->path().string());
            entry.hasFlowFile = fs::exists(entry.file, entry.error);
        }
        if (!visit(entry))
            return true;
    }
    return !error;
}
