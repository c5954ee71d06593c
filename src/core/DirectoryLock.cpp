/*
 * Opens the directory, then waits without a time limit for the exclusive lock. m_Fd is set only
 * once the lock is held, so after a failure it stays -1 and the destructor closes nothing.
 */
#include "core/DirectoryLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

DirectoryLock::DirectoryLock(const std::filesystem::path& directory)
{
    // The parent path of a bare file name is empty and means the current directory.
    const std::filesystem::path path = directory.empty() ? std::filesystem::path(".") : directory;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        m_Error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return;
    }
    while (::flock(fd, LOCK_EX) != 0)
    {
        // A signal handler can interrupt the wait; it is simply started again.
        if (errno == EINTR)
            continue;
        // The message is built before close, which may change errno.
        m_Error = "cannot lock " + path.string() + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    m_Fd = fd;
}

DirectoryLock::~DirectoryLock()
{
    if (m_Fd >= 0)
        ::close(m_Fd); // closing the last descriptor releases the lock
}
