/*
 * Turns stat results into comparable identities; path and descriptor lookups share one conversion,
 * so their results can be compared with each other.
 */
#include "core/FileIdentity.h"

#include <sys/stat.h>

FileIdentity FileIdentity::Of(const struct stat& st)
{
    FileIdentity identity;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<int64_t>(st.st_size);
    // Seconds and nanoseconds form one number: 2 s and 5 ns give 2000000005.
    identity.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return identity;
}

FileIdentity FileIdentity::OfPath(const std::filesystem::path& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? Of(st) : FileIdentity{};
}

FileIdentity FileIdentity::OfDescriptor(int fd)
{
    struct stat st
    {
    };
    return ::fstat(fd, &st) == 0 ? Of(st) : FileIdentity{};
}
