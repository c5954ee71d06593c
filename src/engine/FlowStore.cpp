#include "engine/FlowStore.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/Flow.h"
#include "engine/FlowNodeTypes.h"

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

std::shared_ptr<Flow> FlowStore::LoadFile(const std::string& file)
{
    std::shared_ptr<Flow> flow = Flow::LoadFromFile(file);
    if (flow)
        flow->ownNodeTypes = FlowNodeTypes::Load(flow->directory);
    return flow;
}
