#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One entry of an archive written for a test.
struct ZipEntrySpec
{
    ZipEntrySpec(std::string entryName, std::string data, bool link = false, std::string file = "")
        : name(std::move(entryName)), content(std::move(data)), symlink(link), sourceFile(std::move(file))
    {
    }

    std::string name;
    std::string content;
    bool symlink = false;   // stored as a Unix symbolic link whose target is content
    std::string sourceFile; // when set, the entry's data is read from this file instead
};

// Writes a zip archive with exactly these entries, in order, through libzip.
void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries);

// The entry names of an archive, in archive order, read through libzip.
std::vector<std::string> ZipEntryNames(const std::filesystem::path& path);

// Overwrites the uncompressed size recorded for every entry, in the local and central headers,
// so that the archive claims less than its data holds.
void ForgeUncompressedSizes(const std::filesystem::path& path, uint32_t size);

// The path of a command-line tool found in PATH; empty when missing.
std::filesystem::path FindTool(const std::string& name);

// Every regular file and directory below root, as generic relative paths, sorted.
std::vector<std::string> TreeOf(const std::filesystem::path& root);

// Peak resident memory of this process in KiB.
long PeakRssKiB();
