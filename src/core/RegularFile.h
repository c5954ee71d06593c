#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "core/FileIdentity.h"
#include "core/FileLinks.h"

// For readers the caller sets no size cap on.
constexpr size_t kAnyFileSize = std::numeric_limits<size_t>::max();

// Where a read of a regular file stopped, for callers whose messages tell the cases apart.
enum class RegularFileFailure
{
    None,
    CannotOpen, // nothing there, no access, a loop of links ...
    NotRegular, // a directory, FIFO, device or socket, opened but never read
    TooLarge,
    ReadError,
};

// Reads a whole file that must be a regular file once links are followed, of at most maxBytes.
// A FIFO, device, socket or directory is refused without reading from it or waiting on it, and a
// larger file is refused before its content is held in memory. On failure returns false and sets
// the reason (for example "not a regular file"); notFound tells a plain absence apart, failure
// where it stopped; identity, when given, describes the file that was read. With FileLinks::Refuse
// a symbolic link at the path is refused as not regular ("a symbolic link").
// This is the one way the program reads a file it did not just write itself.
bool ReadRegularFile(const std::filesystem::path& path, size_t maxBytes, std::string& content,
                     std::string* reason = nullptr, bool* notFound = nullptr, RegularFileFailure* failure = nullptr,
                     FileIdentity* identity = nullptr, FileLinks links = FileLinks::Follow);

// Appends to a file that is a regular file, creating it if missing. A symbolic link, FIFO,
// device or directory at the path is refused without writing to it or waiting on it. For the
// program's own line logs; a file that must stay whole is replaced with WriteFileAtomically.
bool AppendToRegularFile(const std::filesystem::path& path, std::string_view text, std::string* reason = nullptr);

// "1 MiB", "64 KiB" or a byte count, for the messages of size caps.
std::string DescribeByteCount(size_t bytes);
