/*
 * Follows symbolic links before locking, so saves through a link and through its target contend
 * for the same directory lock; a failure at either step is logged and leaves Locked() false.
 */
#include "engine/FlowFileLock.h"

#include "core/AtomicFile.h"
#include "core/DirectoryLock.h"
#include "core/Logger.h"

#include <filesystem>

FlowFileLock::FlowFileLock(const std::string& flowFile)
{
    std::filesystem::path target;
    std::string reason;
    if (!ResolveLinkTarget(flowFile, target, &reason))
    {
        Logger::Instance().Warn("Cannot lock flow file " + flowFile + ": " + reason);
        return;
    }
    m_Lock = std::make_unique<DirectoryLock>(target.parent_path());
    if (!m_Lock->Locked())
        Logger::Instance().Warn("Cannot lock flow file " + flowFile + ": " + m_Lock->Error());
}

// Defined here because the unique_ptr needs DirectoryLock to be complete.
FlowFileLock::~FlowFileLock() = default;

bool FlowFileLock::Locked() const { return m_Lock && m_Lock->Locked(); }
