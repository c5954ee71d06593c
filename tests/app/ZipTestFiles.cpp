/*
 * Helpers for archive tests: they write and list zip files through libzip, falsify the sizes
 * recorded in an archive, find command-line tools, list a directory tree and read the process's
 * peak memory. Forging works on the bytes of a finished archive, so it comes after writing. The
 * zip functions throw when libzip reports that an archive cannot be opened or written.
 */
#include "ZipTestFiles.h"

#include <zip.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

void WriteZip(const fs::path& path, const std::vector<ZipEntrySpec>& entries)
{
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        throw std::runtime_error("zip_open failed");
    for (const ZipEntrySpec& entry : entries)
    {
        // The buffer is not copied (the last argument is 0) and libzip reads it only in zip_close,
        // so the entries must stay alive until then.
        zip_source_t* source = entry.sourceFile.empty()
                                   ? zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0)
                                   : zip_source_file(archive, entry.sourceFile.c_str(), 0, 0);
        if (!source)
            throw std::runtime_error("zip source failed");
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
        {
            // zip_file_add takes ownership of the source only on success; after a failure it must
            // be freed here.
            zip_source_free(source);
            throw std::runtime_error(std::string("zip_file_add failed: ") + zip_strerror(archive));
        }
        // The upper 16 bits of the external attributes hold the Unix mode: S_IFLNK | 0777 is
        // 0xA1FF, stored as 0xA1FF0000.
        if (entry.symlink)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    // The archive is actually written here. A failed close leaves the handle open, so the message
    // is copied before the discard frees it.
    if (zip_close(archive) != 0)
    {
        std::string error = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("zip_close failed: " + error);
    }
}

std::vector<std::string> ZipEntryNames(const fs::path& path)
{
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive)
        throw std::runtime_error("cannot open " + path.string());
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.push_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    zip_discard(archive);
    return names;
}

namespace
{
// Stores the value lowest byte first, as zip headers require: 0x400 becomes 00 04 00 00. The
// string must already reach at + 4.
void PutLe32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
} // namespace

// Rewrites the four-byte size field after each signature, at offset 22 in a local header and 24 in
// a central one. The compressed data and the file's length stay as they were.
void ForgeUncompressedSizes(const fs::path& path, uint32_t size)
{
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string local("PK\x03\x04", 4);
    const std::string central("PK\x01\x02", 4);
    for (size_t at = bytes.find(local); at != std::string::npos; at = bytes.find(local, at + 4))
        PutLe32(bytes, at + 22, size);
    for (size_t at = bytes.find(central); at != std::string::npos; at = bytes.find(central, at + 4))
        PutLe32(bytes, at + 24, size);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

fs::path FindTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
    {
        fs::path candidate = fs::path(dir) / name;
        // Empty PATH elements are skipped instead of meaning the current directory.
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::vector<std::string> TreeOf(const fs::path& root)
{
    std::vector<std::string> paths;
    // A link to a directory gets the trailing slash but is not entered.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        paths.push_back(entry.path().lexically_relative(root).generic_string() + (entry.is_directory() ? "/" : ""));
    std::sort(paths.begin(), paths.end());
    return paths;
}

long PeakRssKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports this in KiB. It is a high-water mark that never falls, so a test has to
    // compare readings taken before and after the work.
    return usage.ru_maxrss;
}
