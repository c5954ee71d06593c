#pragma once

#include "app/ZipHandles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// One entry of a mounted archive.
struct ArchiveEntry
{
    std::string virtualPath; // "/" + the entry name with backslashes read as "/"
    std::string name;        // the name as the archive stores it
    uint64_t index = 0;      // position in the archive
    uint64_t size = 0;       // uncompressed size the archive records
    bool isDirectory = false;
    bool isSymlink = false; // a Unix symbolic link stored by "zip -y"
    uint32_t mode = 0;      // the Unix permission bits the archive stores (0777 at most); 0: none
};

class FlowArchiveView;

// A readable entry of a mounted view. Reading streams the entry in chunks, so an entry is never
// held in memory whole unless the caller collects it.
class ArchiveFile
{
public:
    ArchiveFile(FlowArchiveView& view, const ArchiveEntry& entry) : m_View(view), m_Entry(entry) {}

    // True while the archive it came from stays mounted.
    bool IsOpen() const;
    uint64_t Size() const { return m_Entry.size; }

    // Decompresses the entry and hands it to sink chunk by chunk; sink returns false to stop.
    // Fails, with a reason in error, when the entry cannot be read or decompresses to more bytes
    // than it records: such an entry is cut off there instead of being expanded further.
    bool Read(const std::function<bool(const char* data, size_t size)>& sink, std::string& error);

    // Reads the entry whole; fails when it records more than maxBytes.
    bool ReadWhole(std::string& content, uint64_t maxBytes, std::string& error);

private:
    FlowArchiveView& m_View;
    ArchiveEntry m_Entry;
};

// A read-only view of a zip archive: its entries indexed by virtual path. Every operation takes
// the view's own lock.
class FlowArchiveView
{
public:
    FlowArchiveView() = default;
    ~FlowArchiveView() { Shutdown(); }
    FlowArchiveView(const FlowArchiveView&) = delete;
    FlowArchiveView& operator=(const FlowArchiveView&) = delete;

    // Opens the archive and indexes its central directory; false when the path is not a regular
    // file, cannot be opened or is not a readable zip (the reason goes to error).
    bool Mount(const std::string& archivePath, std::string* error = nullptr);
    bool IsInitialized() const;
    // Every entry, in archive order.
    std::vector<ArchiveEntry> List() const;
    // The entry with exactly this virtual path, or null.
    std::unique_ptr<ArchiveFile> Open(const std::string& virtualPath);
    void Shutdown();

    // The virtual path of an entry name: one leading "/", backslashes read as "/", nothing else
    // normalised.
    static std::string VirtualPath(const std::string& entryName);

private:
    friend class ArchiveFile;

    mutable std::mutex m_Mutex;
    ZipArchivePtr m_Archive;
    std::vector<ArchiveEntry> m_Entries;
    std::unordered_map<std::string, size_t> m_ByPath;
};
