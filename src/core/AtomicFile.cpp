#include "core/AtomicFile.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/BackgroundFlush.h"
#include "core/SaveGuard.h"
#include "core/UniqueFd.h"
#include "core/Utf8Text.h"

// How the temporary file stays out of the way:
// - It is created unnamed (O_TMPFILE) and given a name only for the rename, so a process killed
//   while writing leaves nothing behind. Where the file system has no unnamed files it is created
//   under its name from the start.
// - While named it is locked (flock) by the writer. Its name is the same for every save of one
//   target, so a name left by a killed writer is found by the next save of that target, which
//   sees the lock gone and removes it. A name another writer still holds sends this save to a
//   name of its own ("...vesk-save-XXXXXX"), which it removes as usual.
// - Both names start with "." and carry ".vesk-save", so the sweep at start-up finds the ones any
//   killed save left, whichever target it was saving.
namespace
{
constexpr const char* kSaveSuffix = ".vesk-save";
constexpr const char* kRandomSuffix = ".vesk-save-XXXXXX";
constexpr size_t kRandomLetters = 6;

bool Fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

// The longest file name the directory's file system takes.
size_t NameMax(const std::filesystem::path& dir)
{
    const long nameMax = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    return nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX;
}

// "." + the target's name + suffix, the name cut (on a character boundary) so the whole stays
// within nameMax: any name the target may have still saves.
std::string TemporaryName(const std::string& targetName, const char* suffix, size_t nameMax)
{
    const size_t fixed = 1 + std::strlen(suffix);
    return "." + std::string(Utf8Prefix(targetName, nameMax > fixed ? nameMax - fixed : 0)) + suffix;
}

// Replaces the trailing XXXXXX of a name with random letters and digits.
bool Randomize(std::string& name)
{
    static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes)))
        return false;
    for (size_t i = 0; i < sizeof(bytes); ++i)
        name[name.size() - sizeof(bytes) + i] = kAlphabet[bytes[i] % (sizeof(kAlphabet) - 1)];
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

} // namespace

bool ClearLeftoverSave(const std::string& path)
{
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (file.Get() < 0)
        return errno == ENOENT;
    struct stat opened
    {
    };
    struct stat named
    {
    };
    if (::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) || ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    if (::lstat(path.c_str(), &named) != 0)
        return errno == ENOENT;
    return SameFile(opened, named) && ::unlink(path.c_str()) == 0;
}

std::string SaveTemporaryName(const std::filesystem::path& directory, const std::string& targetName)
{
    return TemporaryName(targetName, kSaveSuffix, NameMax(directory));
}

namespace
{

// Gives the unnamed file its name through /proc, which needs no extra privilege.
bool LinkUnnamed(int fd, const std::string& path)
{
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool CanLinkUnnamedFiles()
{
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    return procMounted;
}
} // namespace

AtomicFileWriter::~AtomicFileWriter()
{
    // A flush under way still has the descriptor.
    m_Flush.reset();
    // The name goes first, so it never stands there unlocked.
    if (!m_TempPath.empty())
        ::unlink(m_TempPath.c_str());
    if (m_Fd >= 0)
        ::close(m_Fd);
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

bool AtomicFileWriter::Open(const std::filesystem::path& requestedTarget, std::string* error,
                            const AtomicWriteOptions& options)
{
    std::filesystem::path target = requestedTarget;
    if (options.links == FileLinks::Refuse)
    {
        // The rename replaces whatever stands at the name and never follows it, so a link made
        // after this look is replaced, not written through.
        struct stat st
        {
        };
        if (::lstat(requestedTarget.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        {
            if (error)
                *error = requestedTarget.string() + " is a symbolic link; it is not written through";
            return false;
        }
    }
    // A link is written through: its final target gets the content and the link stays a link.
    else if (!ResolveLinkTarget(requestedTarget, target, error))
    {
        return false;
    }
    m_Target = target;
    m_BeforeReplace = options.beforeReplace;
    m_Dir = target.parent_path();
    if (m_Dir.empty())
        m_Dir = ".";
    const std::string targetName = target.filename().string();
    const size_t nameMax = NameMax(m_Dir);
    m_SavePath = (m_Dir / TemporaryName(targetName, kSaveSuffix, nameMax)).string();
    m_RandomPath = (m_Dir / TemporaryName(targetName, kRandomSuffix, nameMax)).string();

    m_Unnamed = false;
    if (CanLinkUnnamedFiles())
    {
        m_Fd = ::open(m_Dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_Fd >= 0)
            m_Unnamed = true;
        else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Fail(error, "cannot create a temporary file in " + m_Dir.string());
    }
    if (m_Unnamed)
    {
        // Locked before it has a name, so no other save ever takes it for a leftover.
        ::flock(m_Fd, LOCK_EX);
    }
    else if (!CreateNamed(error))
    {
        return false;
    }

    // Keep the permissions of the file being replaced; a new file gets rw-r--r--.
    struct stat st
    {
    };
    mode_t mode = (::stat(target.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
    if (options.mode >= 0)
        mode = static_cast<mode_t>(options.mode);
    if (::fchmod(m_Fd, mode) != 0 && options.mode >= 0)
        return Fail(error, "cannot set the permissions of a temporary file in " + m_Dir.string());
    return true;
}

bool AtomicFileWriter::CreateNamed(std::string* error)
{
    // A few rounds: each one either takes the name or finds it taken or cleared by another save.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const int fd = ::open(m_SavePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno != EEXIST)
                return Fail(error, "cannot create a temporary file in " + m_Dir.string());
            if (!ClearLeftoverSave(m_SavePath))
                break;
            continue;
        }
        // Another save may have taken the fresh file for a leftover before it was locked.
        struct stat opened
        {
        };
        struct stat named
        {
        };
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 && ::lstat(m_SavePath.c_str(), &named) == 0 &&
            SameFile(opened, named))
        {
            m_Fd = fd;
            m_TempPath = m_SavePath;
            return true;
        }
        ::close(fd);
    }
    std::string pattern = m_RandomPath;
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(error, "cannot create a temporary file in " + m_Dir.string());
    ::flock(fd, LOCK_EX);
    m_Fd = fd;
    m_TempPath = pattern;
    return true;
}

bool AtomicFileWriter::NameUnnamed()
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        if (LinkUnnamed(m_Fd, m_SavePath))
        {
            m_TempPath = m_SavePath;
            return true;
        }
        if (errno != EEXIST)
            return false;
        if (!ClearLeftoverSave(m_SavePath))
            break; // another save is renaming it this moment
    }
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        std::string name = m_RandomPath;
        if (!Randomize(name))
            return false;
        if (LinkUnnamed(m_Fd, name))
        {
            m_TempPath = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool AtomicFileWriter::Write(std::string_view content, std::string* error)
{
    if (m_Fd < 0)
    {
        errno = EBADF;
        return Fail(error, "cannot write " + m_Target.string());
    }
    const std::string& what = m_TempPath.empty() ? m_Target.string() : m_TempPath;
    const char* data = content.data();
    size_t left = content.size();
    while (left > 0)
    {
        ssize_t n = ::write(m_Fd, data, left);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return Fail(error, "cannot write " + what);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void AtomicFileWriter::StartFlush()
{
    if (m_Fd < 0 || m_Flush)
        return;
    m_Flush = std::make_unique<BackgroundFlush>();
    m_Flush->Start(m_Fd);
}

bool AtomicFileWriter::Commit(std::string* error, FileIdentity* written)
{
    const SaveGuard saving;
    if (m_Fd < 0)
    {
        errno = EBADF;
        return Fail(error, "cannot write " + m_Target.string());
    }
    const int flushed = m_Flush ? m_Flush->Wait() : (::fsync(m_Fd) == 0 ? 0 : errno);
    if (flushed != 0)
    {
        errno = flushed;
        return Fail(error, "cannot flush " + (m_TempPath.empty() ? m_Target.string() : m_TempPath));
    }
    if (m_BeforeReplace && !m_BeforeReplace())
    {
        errno = ECANCELED;
        return Fail(error, "the save of " + m_Target.string() + " was called off");
    }
    if (m_Unnamed && !NameUnnamed())
        return Fail(error, "cannot create a temporary file in " + m_Dir.string());
    if (::rename(m_TempPath.c_str(), m_Target.c_str()) != 0)
        return Fail(error, "cannot replace " + m_Target.string());
    m_TempPath.clear();
    if (written)
        *written = FileIdentity::OfDescriptor(m_Fd); // the file renamed in, whatever replaces it later
    // Closed only now: the lock is held for as long as the temporary name exists. The content is
    // on disk already, so a failing close changes nothing.
    ::close(m_Fd);
    m_Fd = -1;
    return true;
}

// A save under way for the shutdown watchdog, as is a writer's Commit; a writer fed from the
// network while open (a download) is not.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content, std::string* error,
                         FileIdentity* written, const AtomicWriteOptions& options)
{
    const SaveGuard saving;
    AtomicFileWriter writer;
    return writer.Open(target, error, options) && writer.Write(content, error) && writer.Commit(error, written);
}

namespace
{
// ".<name>.vesk-save" or ".<name>.vesk-save-XXXXXX": a name only a save gives.
bool IsSaveTemporaryName(const std::string& name)
{
    if (name.size() < 2 || name[0] != '.')
        return false;
    const std::string_view text(name);
    const std::string_view fixed(kSaveSuffix);
    if (text.size() > fixed.size() + 1 && text.substr(text.size() - fixed.size()) == fixed)
        return true;
    const size_t random = fixed.size() + 1 + kRandomLetters; // ".vesk-save" "-" "XXXXXX"
    if (text.size() <= random + 1 || text.substr(text.size() - random, fixed.size() + 1) != std::string(fixed) + "-")
        return false;
    for (char c : text.substr(text.size() - kRandomLetters))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}
} // namespace

size_t RemoveLeftoverSaves(const std::filesystem::path& directory)
{
    size_t removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (IsSaveTemporaryName(name) && ClearLeftoverSave(it->path().string()))
            ++removed;
    }
    return removed;
}
