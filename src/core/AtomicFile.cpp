#include "core/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool Fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

// Closes and unlinks the temporary file unless it was renamed into place.
struct TempFileGuard
{
    int fd = -1;
    std::string path;
    bool committed = false;
    ~TempFileGuard()
    {
        if (fd >= 0)
            ::close(fd);
        if (!committed && !path.empty())
            ::unlink(path.c_str());
    }
};
} // namespace

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content, std::string* error)
{
    std::filesystem::path dir = target.parent_path();
    if (dir.empty())
        dir = ".";
    TempFileGuard temp;
    std::string pattern = (dir / ("." + target.filename().string() + ".tmpXXXXXX")).string();
    temp.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (temp.fd < 0)
        return Fail(error, "cannot create a temporary file in " + dir.string());
    temp.path = pattern;

    // Keep the permissions of the file being replaced; a new file gets rw-r--r--.
    struct stat st{};
    mode_t mode = (::stat(target.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
    ::fchmod(temp.fd, mode);

    const char* data = content.data();
    size_t left = content.size();
    while (left > 0)
    {
        ssize_t n = ::write(temp.fd, data, left);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return Fail(error, "cannot write " + temp.path);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(temp.fd) != 0)
        return Fail(error, "cannot flush " + temp.path);
    int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0)
        return Fail(error, "cannot close " + temp.path);
    if (::rename(temp.path.c_str(), target.c_str()) != 0)
        return Fail(error, "cannot replace " + target.string());
    temp.committed = true;
    return true;
}
