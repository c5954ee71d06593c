/*
 * Opens the path first and judges the open descriptor with fstat afterwards, so the file that is
 * checked is the very one read or appended to, even if the path is renamed meanwhile. A read
 * gathers the bytes in a local string and hands it over only once the end of the file was reached,
 * so a failed read leaves the caller's content as it was. Failures leave through one helper, which
 * fills whichever outputs the caller passed.
 */
#include "core/RegularFile.h"

#include "core/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The result is false in every case, so that a caller can report and leave in one return
// statement.
bool Fail(std::string* reason, const std::string& text, RegularFileFailure* failure, RegularFileFailure kind)
{
    if (reason)
        *reason = text;
    if (failure)
        *failure = kind;
    return false;
}
} // namespace

// Picks the largest unit that divides the count evenly, so nothing is rounded: 65536 gives "64
// KiB", 1572864 (one and a half MiB) gives "1536 KiB", and 1500 stays "1500 bytes".
std::string DescribeByteCount(size_t bytes)
{
    if (bytes >= (1u << 30) && bytes % (1u << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

bool ReadRegularFile(const std::filesystem::path& path, size_t maxBytes, std::string& content, std::string* reason,
                     bool* notFound, RegularFileFailure* failure, FileIdentity* identity, FileLinks links)
{
    using Failure = RegularFileFailure;
    if (notFound)
        *notFound = false;
    if (failure)
        *failure = Failure::None;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    const int noFollow = links == FileLinks::Refuse ? O_NOFOLLOW : 0;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noFollow));
    if (file.Get() < 0)
    {
        if (noFollow && errno == ELOOP)
            return Fail(reason, "a symbolic link", failure, Failure::NotRegular);
        // ENOENT also stands for a missing directory on the way to the file; a refused permission
        // leaves this false.
        if (notFound)
            *notFound = errno == ENOENT;
        return Fail(reason, std::strerror(errno), failure, Failure::CannotOpen);
    }
    struct stat st
    {
    };
    if (::fstat(file.Get(), &st) != 0)
        return Fail(reason, std::strerror(errno), failure, Failure::CannotOpen);
    if (!S_ISREG(st.st_mode))
        return Fail(reason, "not a regular file", failure, Failure::NotRegular);
    // The cap itself is allowed: with maxBytes 1024, a file of 1024 bytes passes and one of 1025
    // is refused.
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return Fail(reason, "file is larger than " + DescribeByteCount(maxBytes), failure, Failure::TooLarge);

    // Read the size stat reported in place, then go on in small pieces: a file that grows while
    // it is read is still cut off at the cap.
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t length = 0;
    char extra[65536];
    for (;;)
    {
        // Say 100 bytes were reported and the file has grown to 130: reads fill the string up to
        // 100, then the other 30 arrive in extra and are appended. A file that reports size 0 but
        // has content, as many under /proc do, comes wholly through extra.
        const bool inPlace = length < text.size();
        char* into = inPlace ? text.data() + length : extra;
        const size_t room = inPlace ? text.size() - length : sizeof(extra);
        const ssize_t n = ::read(file.Get(), into, room);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return Fail(reason, std::strerror(errno), failure, Failure::ReadError);
        }
        // Only a read of 0 bytes ends the loop; a short read just leads to another.
        if (n == 0)
            break;
        if (!inPlace)
        {
            if (length + static_cast<size_t>(n) > maxBytes)
                return Fail(reason, "file is larger than " + DescribeByteCount(maxBytes), failure, Failure::TooLarge);
            // The string and length grow by the same n, so they stay equal and later reads keep
            // going to extra.
            text.append(extra, static_cast<size_t>(n));
        }
        length += static_cast<size_t>(n);
    }
    if (length > maxBytes)
        return Fail(reason, "file is larger than " + DescribeByteCount(maxBytes), failure, Failure::TooLarge);
    // A file that shrank after the fstat ends early: with 100 bytes reported and 60 read, the 40
    // zero bytes left at the end are cut off.
    text.resize(length);
    content = std::move(text);
    if (identity)
    {
        // Taken after the read: a file written in place meanwhile then shows a later time.
        *identity = FileIdentity::OfDescriptor(file.Get());
    }
    return true;
}

// An empty text still creates a missing file. When a write fails midway, the bytes written before
// it stay in the file.
bool AppendToRegularFile(const std::filesystem::path& path, std::string_view text, std::string* reason)
{
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!file.Valid())
        return Fail(reason, "cannot open " + path.string() + ": " + std::strerror(errno), nullptr,
                    RegularFileFailure::CannotOpen);
    struct stat status
    {
    };
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return Fail(reason, path.string() + " is not a regular file", nullptr, RegularFileFailure::NotRegular);
    while (!text.empty())
    {
        const ssize_t n = ::write(file.Get(), text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno, so EIO supplies the message; going on instead
        // could loop forever.
        if (n <= 0)
            return Fail(reason, "cannot write " + path.string() + ": " + std::strerror(n < 0 ? errno : EIO), nullptr,
                        RegularFileFailure::ReadError);
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
