#pragma once

#include <cstdint>
#include <filesystem>

struct stat;

// What tells one version of a file from another without reading it: which file it is (device and
// inode), its size and its modification time to the nanosecond. A save that replaces the file
// makes a new inode, or brings back one of its own with a later time (RepeatedFileSave); a write in
// place changes the size or the time.
struct FileIdentity
{
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1; // -1: unknown
    int64_t modifiedNs = 0;

    bool Known() const { return size >= 0; }
    bool operator==(const FileIdentity&) const = default;

    static FileIdentity Of(const struct stat& st);
    // The file a path names once links are followed; unknown when it cannot be looked at.
    static FileIdentity OfPath(const std::filesystem::path& path);
    // The file an open descriptor refers to; unknown when fstat fails.
    static FileIdentity OfDescriptor(int fd);
};
