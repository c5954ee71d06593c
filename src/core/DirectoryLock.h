#pragma once

#include <filesystem>
#include <string>

// An exclusive advisory lock (flock) on an existing directory, held from construction to
// destruction. Every process of this program that rewrites a file in that directory from what it
// read there takes this lock first, so their read-modify-write cycles do not interleave. Locking
// the directory rather than the file survives the file being replaced by a rename, and leaves no
// lock file behind.
class DirectoryLock
{
public:
    explicit DirectoryLock(const std::filesystem::path& directory);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // False when the directory could not be opened or locked; Error() says why.
    bool Locked() const { return m_Fd >= 0; }
    const std::string& Error() const { return m_Error; }

private:
    int m_Fd = -1;
    std::string m_Error;
};
