#include "core/RepeatedFileSave.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/AtomicFile.h"
#include "core/SaveGuard.h"

namespace
{
bool IsSameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int64_t ModifiedNanoseconds(const struct stat& st)
{
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Whether another open file has the file: a write lease is granted only to the one open file there
// is. It is given back at once; an open of the file meanwhile (only its hidden name leads to it)
// waits for that (see SetLeaseBreakSignal for the signal it sends).
enum class OpenElsewhere
{
    No,
    Yes,
    Unknown // no leases here (a file system without them, leases turned off)
};
OpenElsewhere OpenElsewhereNow(int fd)
{
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0)
        return errno == EAGAIN ? OpenElsewhere::Yes : OpenElsewhere::Unknown;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return OpenElsewhere::No;
}

// A kept file's lease, were it broken, signals SIGURG, which the process ignores unless it asks for
// it, not SIGIO, which would end it.
bool SetLeaseBreakSignal(int fd) { return ::fcntl(fd, F_SETSIG, SIGURG) == 0; }

// Cut only when shorter: ext4 walks the file's blocks at every truncation, even to its own size.
bool OverwriteWith(int fd, std::string_view content, off_t oldSize)
{
    size_t done = 0;
    while (done < content.size())
    {
        const ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return static_cast<off_t>(content.size()) >= oldSize || ::ftruncate(fd, static_cast<off_t>(content.size())) == 0;
}
} // namespace

RepeatedFileSave::RepeatedFileSave(std::filesystem::path target, std::filesystem::path scratchDirectory)
    : m_Target(std::move(target)), m_ScratchDirectory(std::move(scratchDirectory))
{
}

RepeatedFileSave::~RepeatedFileSave() { LetGo(); }

bool RepeatedFileSave::Save(std::string_view content, std::string* error, FileIdentity* written,
                            const std::function<bool()>& beforeReplace)
{
    const SaveGuard saving;
    // A target saved once keeps nothing behind (a headless run saves its flow once and ends).
    const bool first = !m_Saved;
    m_Saved = true;
    if (!first && !m_SwapUnavailable)
    {
        switch (SaveThroughKept(content, written, beforeReplace))
        {
        case KeptSave::Saved:
            return true;
        case KeptSave::CalledOff:
            if (error)
                *error = "the save of " + m_Target.string() + " was called off";
            return false;
        case KeptSave::NotThisWay:
            break;
        }
    }
    AtomicWriteOptions options;
    options.beforeReplace = beforeReplace;
    return WriteFileAtomically(m_Target, content, error, written, options);
}

RepeatedFileSave::KeptSave RepeatedFileSave::SaveThroughKept(std::string_view content, FileIdentity* written,
                                                             const std::function<bool()>& beforeReplace)
{
    std::filesystem::path target;
    struct stat targetStat
    {
    };
    // A missing target, or one that is no plain file, is the usual save's to make or refuse.
    if (!ResolveLinkTarget(m_Target, target) || ::stat(target.c_str(), &targetStat) != 0 ||
        !S_ISREG(targetStat.st_mode))
        return KeptSave::NotThisWay;
    if (!m_Kept.Valid() && !MakeKept(target, targetStat))
        return KeptSave::NotThisWay;
    struct stat kept
    {
    };
    if (!KeptIsPrivate(kept))
    {
        LetGo();
        return KeptSave::NotThisWay;
    }
    const mode_t mode = targetStat.st_mode & 07777;
    if (!OverwriteWith(m_Kept.Get(), content, kept.st_size) ||
        ((kept.st_mode & 07777) != mode && ::fchmod(m_Kept.Get(), mode) != 0))
    {
        LetGo();
        return KeptSave::NotThisWay;
    }
    // A clock coarser than the saves would give this version the time of the one it held before.
    struct stat now
    {
    };
    if (::fstat(m_Kept.Get(), &now) == 0 && ModifiedNanoseconds(now) <= ModifiedNanoseconds(kept))
    {
        const int64_t later = ModifiedNanoseconds(kept) + 1;
        const struct timespec times[2] = {{0, UTIME_OMIT}, {later / 1000000000, later % 1000000000}};
        ::futimens(m_Kept.Get(), times);
    }
    // The data and its size: the times alone are not worth a write of the inode.
    if (::fdatasync(m_Kept.Get()) != 0)
    {
        LetGo();
        return KeptSave::NotThisWay;
    }
    // Still private and ours: the next save writes it again.
    if (beforeReplace && !beforeReplace())
        return KeptSave::CalledOff;
    if (::renameat2(AT_FDCWD, m_KeptPath.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
    {
        if (errno == EINVAL || errno == ENOSYS || errno == EXDEV)
            m_SwapUnavailable = true;
        LetGo();
        return KeptSave::NotThisWay;
    }
    if (written)
        *written = FileIdentity::OfDescriptor(m_Kept.Get());
    // Closing gives up the lock on what is the target now.
    m_Kept.Reset(-1);
    TakeReplaced();
    return KeptSave::Saved;
}

bool RepeatedFileSave::MakeKept(const std::filesystem::path& target, const struct stat& targetStat)
{
    struct stat scratch
    {
    };
    if (::stat(m_ScratchDirectory.c_str(), &scratch) != 0 || !S_ISDIR(scratch.st_mode))
        return false; // it may be there by the next save
    if (scratch.st_dev != targetStat.st_dev)
    {
        m_SwapUnavailable = true;
        return false;
    }
    const std::string path =
        (m_ScratchDirectory / SaveTemporaryName(m_ScratchDirectory, target.filename().string())).string();
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.Valid())
        {
            // A name another live save holds leaves this save to the usual way.
            if (errno != EEXIST || !ClearLeftoverSave(path))
                return false;
            continue;
        }
        // Another save may have taken the fresh file for a leftover before it was locked.
        struct stat opened
        {
        };
        struct stat named
        {
        };
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.Get(), &opened) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && IsSameInode(opened, named) && SetLeaseBreakSignal(fd.Get()))
        {
            m_Kept = std::move(fd);
            m_KeptPath = path;
            return true;
        }
    }
    return false;
}

bool RepeatedFileSave::KeptIsPrivate(struct stat& kept)
{
    struct stat named
    {
    };
    if (::fstat(m_Kept.Get(), &kept) != 0 || !S_ISREG(kept.st_mode) || kept.st_nlink != 1 ||
        ::lstat(m_KeptPath.c_str(), &named) != 0 || !IsSameInode(kept, named))
        return false;
    const OpenElsewhere open = OpenElsewhereNow(m_Kept.Get());
    // Without a way to tell, the file is never written again: every save here is the usual one.
    if (open == OpenElsewhere::Unknown)
        m_SwapUnavailable = true;
    return open == OpenElsewhere::No;
}

void RepeatedFileSave::TakeReplaced()
{
    UniqueFd fd(::open(m_KeptPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat opened
    {
    };
    if (fd.Valid() && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.Get(), &opened) == 0 &&
        S_ISREG(opened.st_mode) && SetLeaseBreakSignal(fd.Get()))
    {
        m_Kept = std::move(fd);
        return;
    }
    // Not ours to write (another owner's file, say): the name goes, as the rename would have taken it.
    ::unlink(m_KeptPath.c_str());
    m_KeptPath.clear();
}

void RepeatedFileSave::LetGo()
{
    // The name goes first, so it never stands there unlocked; and only while it is still this file's.
    struct stat kept
    {
    };
    struct stat named
    {
    };
    if (!m_KeptPath.empty() && m_Kept.Valid() && ::fstat(m_Kept.Get(), &kept) == 0 &&
        ::lstat(m_KeptPath.c_str(), &named) == 0 && IsSameInode(kept, named))
        ::unlink(m_KeptPath.c_str());
    m_KeptPath.clear();
    m_Kept.Reset(-1);
}
