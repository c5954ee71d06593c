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
} // namespace

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
    if (!m_TempPath.empty())
        ::unlink(m_TempPath.c_str());
}

bool ResolveLinkTarget(const std::filesystem::path& path, std::filesystem::path& resolved, std::string* error)
{
    namespace fs = std::filesystem;
    fs::path current = path;
    // The kernel's own limit on links followed in one lookup.
    for (int hops = 0; hops <= 40; ++hops)
    {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(current, ec);
        if (ec || !fs::is_symlink(status))
        {
            // A missing file or an error while probing is left to the caller's own open or write.
            resolved = current;
            return true;
        }
        const fs::path link = fs::read_symlink(current, ec);
        if (ec)
        {
            if (error)
                *error = "cannot read the link " + current.string() + ": " + ec.message();
            return false;
        }
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    if (error)
        *error = "too many levels of symbolic links at " + path.string();
    return false;
}

bool AtomicFileWriter::Open(const std::filesystem::path& requestedTarget, std::string* error)
{
    // A link is written through: its final target gets the content and the link stays a link.
    std::filesystem::path target;
    if (!ResolveLinkTarget(requestedTarget, target, error))
        return false;
    m_Target = target;
    std::filesystem::path dir = target.parent_path();
    if (dir.empty())
        dir = ".";
    std::string pattern = (dir / ("." + target.filename().string() + ".tmpXXXXXX")).string();
    m_Fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_Fd < 0)
        return Fail(error, "cannot create a temporary file in " + dir.string());
    m_TempPath = pattern;

    // Keep the permissions of the file being replaced; a new file gets rw-r--r--.
    struct stat st{};
    mode_t mode = (::stat(target.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
    ::fchmod(m_Fd, mode);
    return true;
}

bool AtomicFileWriter::Write(std::string_view content, std::string* error)
{
    if (m_Fd < 0)
    {
        errno = EBADF;
        return Fail(error, "cannot write " + m_Target.string());
    }
    const char* data = content.data();
    size_t left = content.size();
    while (left > 0)
    {
        ssize_t n = ::write(m_Fd, data, left);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return Fail(error, "cannot write " + m_TempPath);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFileWriter::Commit(std::string* error)
{
    if (m_Fd < 0)
    {
        errno = EBADF;
        return Fail(error, "cannot write " + m_Target.string());
    }
    if (::fsync(m_Fd) != 0)
        return Fail(error, "cannot flush " + m_TempPath);
    const int fd = m_Fd;
    m_Fd = -1;
    if (::close(fd) != 0)
        return Fail(error, "cannot close " + m_TempPath);
    if (::rename(m_TempPath.c_str(), m_Target.c_str()) != 0)
        return Fail(error, "cannot replace " + m_Target.string());
    m_TempPath.clear();
    return true;
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content, std::string* error)
{
    AtomicFileWriter writer;
    return writer.Open(target, error) && writer.Write(content, error) && writer.Commit(error);
}
