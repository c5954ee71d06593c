#pragma once

#include <memory>
#include <string>

class DirectoryLock;

// The lock every save of a flow file takes: the directory lock of the directory the file lies in
// once symbolic links are followed. A run's history save holds it across reading the file and
// writing it back, so concurrent runs and saves of the same flow never lose each other's changes.
class FlowFileLock
{
public:
    explicit FlowFileLock(const std::string& flowFile);
    ~FlowFileLock();
    FlowFileLock(const FlowFileLock&) = delete;
    FlowFileLock& operator=(const FlowFileLock&) = delete;

    // False when the lock could not be taken (the reason is logged); the caller goes on without
    // it, as every save did before there was a lock.
    bool Locked() const;

private:
    std::unique_ptr<DirectoryLock> m_Lock;
};
