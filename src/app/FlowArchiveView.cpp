/*
 * Serves the entries of a zip archive by virtual path and streams their data in bounded chunks.
 * Mounting builds a list of entries plus a map from path to position in that list; opening looks a
 * path up there and returns a reader with its own copy of the entry. Readers go back to the view
 * for the archive handle and the mutex, so the view must outlive them, and their reads fail once
 * it is shut down.
 */
#include "app/FlowArchiveView.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace
{
constexpr size_t kReadChunk = 256 * 1024;

// The Unix mode an entry stores (file type and permissions), 0 when it stores none.
uint32_t UnixMode(zip_t* archive, uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return 0;
    // The Unix mode sits in the upper 16 bits: 0x81A40000 gives 0x81A4, octal 100644, a regular
    // file with permissions 0644.
    return attributes >> 16;
}
} // namespace

std::string FlowArchiveView::VirtualPath(const std::string& entryName)
{
    std::string path = entryName;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // An empty name becomes "/", so the result has a last character for Mount to test; "a\b"
    // becomes "/a/b".
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    return path;
}

bool FlowArchiveView::Mount(const std::string& archivePath, std::string* error)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The old archive is dropped before the new one is tried, so a failed mount leaves the view
    // empty.
    m_Archive.reset();
    m_Entries.clear();
    m_ByPath.clear();

    std::error_code ec;
    if (!std::filesystem::is_regular_file(archivePath, ec))
    {
        if (error)
            *error = "not a regular file";
        return false;
    }
    int code = 0;
    ZipArchivePtr archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &code));
    if (!archive)
    {
        if (error)
            *error = ZipErrorText(code);
        return false;
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    m_Entries.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (zip_int64_t i = 0; i < count; ++i)
    {
        const uint64_t index = static_cast<uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        // A skipped entry still uses up an archive index, so a position in m_Entries can be lower
        // than entry.index; the path map stores the former, libzip needs the latter.
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            continue;
        ArchiveEntry entry;
        entry.name = stat.name;
        entry.virtualPath = VirtualPath(entry.name);
        entry.index = index;
        // With no recorded size 0 is kept, and Read then rejects the entry as soon as it yields
        // data.
        entry.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        entry.isDirectory = entry.virtualPath.back() == '/';
        const uint32_t mode = UnixMode(archive.get(), index);
        entry.isSymlink = (mode & S_IFMT) == S_IFLNK;
        // Permissions only: set-user-id and the like never come from an archive.
        entry.mode = mode & 0777;
        // The first of several entries with one path is the one that opens.
        m_ByPath.emplace(entry.virtualPath, m_Entries.size());
        m_Entries.push_back(std::move(entry));
    }
    m_Archive = std::move(archive);
    return true;
}

bool FlowArchiveView::IsInitialized() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Archive != nullptr;
}

std::vector<ArchiveEntry> FlowArchiveView::List() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Entries;
}

std::unique_ptr<ArchiveFile> FlowArchiveView::Open(const std::string& virtualPath)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_ByPath.find(virtualPath);
    if (!m_Archive || it == m_ByPath.end())
        return nullptr;
    return std::make_unique<ArchiveFile>(*this, m_Entries[it->second]);
}

void FlowArchiveView::Shutdown()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ByPath.clear();
    m_Entries.clear();
    m_Archive.reset();
}

bool ArchiveFile::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_View.m_Mutex);
    return m_View.m_Archive != nullptr;
}

bool ArchiveFile::Read(const std::function<bool(const char*, size_t)>& sink, std::string& error)
{
    // The lock is held for the whole read, sink calls included; the mutex is not recursive, so
    // sink must not call anything that locks this view.
    std::lock_guard<std::mutex> lock(m_View.m_Mutex);
    if (!m_View.m_Archive)
    {
        error = "archive is not mounted";
        return false;
    }
    ZipFilePtr file(zip_fopen_index(m_View.m_Archive.get(), m_Entry.index, 0));
    if (!file)
    {
        error = zip_strerror(m_View.m_Archive.get());
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[kReadChunk]);
    uint64_t total = 0;
    for (;;)
    {
        // One byte more than recorded is asked for, so that an entry whose data outgrows its
        // recorded size is caught without decompressing the rest.
        const uint64_t allowed = m_Entry.size - total + 1;
        // For a 10-byte entry the first request is 11 bytes; once 10 have arrived the next asks
        // for 1, and getting 0 ends the loop. The subtraction cannot wrap, because a total above
        // the size returns below.
        const zip_int64_t n = zip_fread(file.get(), buffer.get(), allowed < kReadChunk ? allowed : kReadChunk);
        if (n < 0)
        {
            error = zip_file_strerror(file.get());
            return false;
        }
        if (n == 0)
            break;
        total += static_cast<uint64_t>(n);
        if (total > m_Entry.size)
        {
            error = "entry holds more data than its recorded size of " + std::to_string(m_Entry.size) + " bytes";
            return false;
        }
        if (!sink(buffer.get(), static_cast<size_t>(n)))
        {
            error = "reading was stopped";
            return false;
        }
    }
    // Sink has already received the short data by now, so a caller has to discard what it
    // collected when this returns false.
    if (total != m_Entry.size)
    {
        error = "entry holds less data than its recorded size";
        return false;
    }
    return true;
}

bool ArchiveFile::ReadWhole(std::string& content, uint64_t maxBytes, std::string& error)
{
    content.clear();
    if (m_Entry.size > maxBytes)
    {
        error = "entry is larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    content.reserve(static_cast<size_t>(m_Entry.size));
    return Read(
        [&content](const char* data, size_t size) {
            content.append(data, size);
            return true;
        },
        error);
}
