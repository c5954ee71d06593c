#include "app/FlowArchive.h"

#include "app/FlowArchiveView.h"
#include "core/AtomicFile.h"
#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/FlowStore.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace
{
// The flow's flow.json in the archive, at its root.
const std::string& FlowFileEntry()
{
    static const std::string entry = std::string("/") + FlowStore::kFlowFileName;
    return entry;
}

// The opening steps shared by every operation. False when the archive cannot be read at all; the
// error is then the result's only one. takeName is false for an import under a custom name.
bool OpenArchive(const std::string& archivePath, FlowArchiveView& view, FlowImportResult& result, bool takeName)
{
    std::error_code ec;
    if (!fs::exists(archivePath, ec))
    {
        result.errors.push_back("VFS file does not exist: " + archivePath);
        return false;
    }
    if (!view.Mount(archivePath))
    {
        result.errors.push_back("Failed to mount VFS archive: " + archivePath);
        return false;
    }
    if (!view.IsInitialized())
    {
        result.errors.push_back("Failed to initialize VFS archive");
        return false;
    }

    std::unique_ptr<ArchiveFile> file = view.Open(FlowFileEntry());
    if (!file)
    {
        result.warnings.push_back("flow.json not found in VFS archive");
        return true;
    }
    if (!file->IsOpen())
        return true;
    std::string text;
    std::string error;
    if (!file->ReadWhole(text, FlowArchive::kMaxFlowFileBytes, error))
    {
        result.warnings.push_back("Failed to parse flow.json: " + error);
        return true;
    }
    try
    {
        const json document = ParseJsonWithinNesting(text);
        if (takeName && document.is_object() && document.contains("name"))
            result.flowName = document["name"].get<std::string>();
        if (document.is_object() && document.contains("version"))
            result.version = document["version"].get<std::string>();
    }
    catch (const json::exception& e)
    {
        result.warnings.push_back(std::string("Failed to parse flow.json: ") + e.what());
    }
    catch (const JsonNestingError& e)
    {
        result.warnings.push_back(std::string("Failed to parse flow.json: ") + e.what());
    }
    return true;
}

// Reads the archive's flow.json again for rewriting; none when it is missing or unreadable.
// tooLarge is set for one beyond the read limit, which is then neither read nor replaced.
std::optional<json> ReadFlowDocument(FlowArchiveView& view, FlowImportResult& result, bool& tooLarge)
{
    tooLarge = false;
    std::unique_ptr<ArchiveFile> file = view.Open(FlowFileEntry());
    if (!file || !file->IsOpen())
        return std::nullopt;
    if (file->Size() > FlowArchive::kMaxFlowFileBytes)
    {
        tooLarge = true;
        result.errors.push_back("flow.json is larger than " + std::to_string(FlowArchive::kMaxFlowFileBytes) +
                                " bytes and cannot be renamed");
        return std::nullopt;
    }
    std::string text;
    std::string error;
    if (!file->ReadWhole(text, FlowArchive::kMaxFlowFileBytes, error))
    {
        result.warnings.push_back("Failed to parse flow.json: " + error);
        return std::nullopt;
    }
    try
    {
        // Nesting is limited: the document is rewritten, and dumping walks it recursively.
        return ParseJsonWithinNesting(text);
    }
    catch (const json::exception& e)
    {
        result.warnings.push_back(std::string("Failed to parse flow.json: ") + e.what());
        return std::nullopt;
    }
    catch (const JsonNestingError& e)
    {
        result.warnings.push_back(std::string("Failed to parse flow.json: ") + e.what());
        return std::nullopt;
    }
}

// The path elements of an entry name, "." and empty ones dropped. False for a name that would
// lead outside the directory it is unpacked into: absolute, drive-qualified, or with a ".."
// component, backslashes counting as separators.
bool SplitEntryName(const std::string& name, std::vector<std::string>& parts)
{
    parts.clear();
    std::string path = name;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (!path.empty() && path.front() == '/')
        return false;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return false;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return true;
}

fs::path JoinParts(fs::path base, const std::vector<std::string>& parts)
{
    for (const std::string& part : parts)
        base /= part;
    return base;
}

// A private directory beside the target in which the import makes the flow's directory. That one
// is renamed to the target once the import has succeeded, so the flow appears whole or not at
// all; dropped, the private directory is removed with whatever is left in it.
class ImportStaging
{
public:
    ImportStaging() = default;
    ImportStaging(const ImportStaging&) = delete;
    ImportStaging& operator=(const ImportStaging&) = delete;
    ~ImportStaging()
    {
        if (!m_Private.empty())
        {
            std::error_code ec;
            fs::remove_all(m_Private, ec);
        }
    }

    bool Create(const fs::path& parent, std::string& error)
    {
        std::string pattern = (parent / ".vesk-import-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
        {
            error = std::strerror(errno);
            return false;
        }
        m_Private = pattern;
        // mkdtemp makes its directory for the owner alone; the flow's own gets what the umask gives.
        m_Path = m_Private / "flow";
        if (::mkdir(m_Path.c_str(), 0777) != 0)
        {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }

    const fs::path& Path() const { return m_Path; }

    // Moves the staged directory to target, never over anything already there.
    bool Commit(const fs::path& target, std::string& error)
    {
        if (::renameat2(AT_FDCWD, m_Path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        {
            // A file system without RENAME_NOREPLACE: check, then rename; rename(2) would still
            // refuse a target that is not an empty directory.
            std::error_code ec;
            if (errno != EINVAL || fs::exists(fs::symlink_status(target, ec)) ||
                ::rename(m_Path.c_str(), target.c_str()) != 0)
            {
                error = std::strerror(errno == EINVAL ? EEXIST : errno);
                return false;
            }
        }
        return true;
    }

private:
    fs::path m_Private;
    fs::path m_Path;
};

// Streams one entry into a new file. A file that cannot be completed is removed.
bool WriteEntry(ArchiveFile& file, const fs::path& destination, uint32_t mode, std::string& readError,
                std::string& writeError)
{
    // The staging directory holds only what this import made, so there is no link to follow;
    // O_NOFOLLOW keeps it that way. The file gets the permissions the archive stores (a private
    // .env stays private), within the umask; without any, what the umask gives.
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          mode != 0 ? static_cast<mode_t>(mode) : 0666);
    if (fd < 0)
    {
        writeError = std::strerror(errno);
        return false;
    }
    const bool read = file.Read(
        [&](const char* data, size_t size) {
            while (size > 0)
            {
                const ssize_t n = ::write(fd, data, size);
                if (n < 0)
                {
                    if (errno == EINTR)
                        continue;
                    writeError = std::strerror(errno);
                    return false;
                }
                data += n;
                size -= static_cast<size_t>(n);
            }
            return true;
        },
        readError);
    if (::close(fd) != 0 && writeError.empty())
        writeError = std::strerror(errno);
    if (!writeError.empty())
        readError.clear();
    if (read && writeError.empty())
        return true;
    ::unlink(destination.c_str());
    return false;
}

// Copies one entry into the staging directory; a refused or failed entry adds its error and
// leaves nothing behind.
void CopyEntry(FlowArchiveView& view, const ArchiveEntry& entry, const fs::path& staging,
               const fs::path& targetDirectory, FlowImportResult& result)
{
    if (entry.virtualPath.empty() || entry.virtualPath == "/")
        return;
    const std::string name = entry.virtualPath.substr(1);
    std::vector<std::string> parts;
    if (!SplitEntryName(entry.name, parts))
    {
        result.errors.push_back("Entry leads outside the flow directory and was not written: " + entry.name);
        return;
    }
    if (entry.isSymlink)
    {
        result.errors.push_back("Symbolic link entry was not written: " + entry.name);
        return;
    }
    const fs::path destination = JoinParts(staging, parts);
    const std::string shownDestination = JoinParts(targetDirectory, parts).string();
    std::error_code ec;
    // Directory entries, as "zip -r" writes them, only make their directory.
    if (entry.isDirectory || parts.empty())
    {
        fs::create_directories(destination, ec);
        return;
    }
    fs::create_directories(destination.parent_path(), ec);
    if (ec)
    {
        result.errors.push_back("Failed to write file: " + shownDestination + ": " + ec.message());
        return;
    }
    std::unique_ptr<ArchiveFile> file = view.Open(entry.virtualPath);
    if (!file)
    {
        result.errors.push_back("File not found in VFS: " + name);
        return;
    }
    if (!file->IsOpen())
    {
        result.errors.push_back("Failed to open file from VFS: " + name);
        return;
    }
    std::string readError;
    std::string writeError;
    if (!WriteEntry(*file, destination, entry.mode, readError, writeError))
    {
        if (!writeError.empty())
            result.errors.push_back("Failed to write file: " + shownDestination + ": " + writeError);
        else
            result.errors.push_back("Failed to read file from VFS: " + name + ": " + readError);
        return;
    }
    result.files.push_back(name);
}

// Adds an error for each entry whose name leads to the same file as an earlier one's (the names
// differ only in "." or empty components, or in the separator): unpacked, the later would
// silently replace the file the earlier wrote.
void ReportSharedDestinations(const std::vector<ArchiveEntry>& entries, const std::string& archivePath,
                              FlowImportResult& result)
{
    std::unordered_map<std::string, const ArchiveEntry*> byDestination;
    for (const ArchiveEntry& entry : entries)
    {
        std::vector<std::string> parts;
        if (entry.isDirectory || entry.isSymlink || !SplitEntryName(entry.name, parts) || parts.empty())
            continue;
        std::string destination;
        for (const std::string& part : parts)
            destination += "/" + part;
        const auto [first, inserted] = byDestination.emplace(std::move(destination), &entry);
        if (!inserted)
            result.errors.push_back("Entries '" + first->second->name + "' and '" + entry.name +
                                    "' name the same file, nothing was imported: " + archivePath);
    }
}

std::string InvalidIdError(const std::string& id)
{
    return "Invalid flow id '" + id +
           "': a flow id is the name of one directory under the flows directory (not empty, no '/', not '.' or '..')";
}
} // namespace

FlowImportResult FlowArchive::ReadFlowInfo(const std::string& archivePath) const
{
    FlowImportResult result;
    FlowArchiveView view;
    if (!OpenArchive(archivePath, view, result, true))
        return result;
    for (const ArchiveEntry& entry : view.List())
    {
        if (entry.virtualPath.empty() || entry.virtualPath == "/")
            continue;
        result.files.push_back(entry.virtualPath.substr(1));
    }
    view.Shutdown();
    result.success = result.errors.empty();
    return result;
}

FlowImportResult FlowArchive::ImportFlow(const std::string& archivePath, const std::string& flowsDirectory) const
{
    return Import(archivePath, flowsDirectory, nullptr, "");
}

FlowImportResult FlowArchive::ImportFlowAs(const std::string& archivePath, const std::string& flowsDirectory,
                                           const std::string& customName, const std::string& targetId) const
{
    return Import(archivePath, flowsDirectory, &customName, targetId);
}

// Both imports: customName is null for an import under the archive's own name, which then also
// gives the target id.
FlowImportResult FlowArchive::Import(const std::string& archivePath, const std::string& flowsDirectory,
                                     const std::string* customName, const std::string& targetId) const
{
    FlowImportResult result;
    FlowArchiveView view;
    if (!OpenArchive(archivePath, view, result, customName == nullptr))
        return result;

    const std::string id =
        customName ? targetId : (result.flowName.empty() ? fs::path(archivePath).stem().string() : result.flowName);
    const fs::path targetDirectory = FlowStore(flowsDirectory).DirectoryOf(id);
    try
    {
        const std::vector<ArchiveEntry> entries = view.List();
        uint64_t expandedBytes = 0;
        for (const ArchiveEntry& entry : entries)
            if (!entry.isDirectory)
                expandedBytes = entry.size > UINT64_MAX - expandedBytes ? UINT64_MAX : expandedBytes + entry.size;

        // Refusals that leave everything untouched.
        std::error_code ec;
        if (!FlowStore::IsValidId(id))
            result.errors.push_back(InvalidIdError(id));
        else if (fs::exists(fs::symlink_status(targetDirectory, ec)))
            result.errors.push_back("Target directory already exists, nothing was imported: " +
                                    targetDirectory.string());
        else if (entries.size() > kMaxEntries)
            result.errors.push_back("Archive holds more than " + std::to_string(kMaxEntries) +
                                    " entries: " + archivePath);
        else if (expandedBytes > m_MaxImportBytes)
            result.errors.push_back("Archive would expand to " + std::to_string(expandedBytes) +
                                    " bytes, more than the import limit of " + std::to_string(m_MaxImportBytes) + ": " +
                                    archivePath);
        if (result.errors.empty())
            ReportSharedDestinations(entries, archivePath, result);

        ImportStaging staging;
        std::string error;
        if (result.errors.empty())
        {
            fs::create_directories(flowsDirectory);
            if (!staging.Create(flowsDirectory, error))
                result.errors.push_back("Failed to create directory in " + flowsDirectory + ": " + error);
        }
        if (result.errors.empty())
        {
            bool flowFileTooLarge = false;
            const std::optional<json> document =
                customName ? ReadFlowDocument(view, result, flowFileTooLarge) : std::nullopt;

            for (const ArchiveEntry& entry : entries)
            {
                // The flow file of an import under a custom name is written afresh below.
                if (!(customName && entry.virtualPath == FlowFileEntry()))
                    CopyEntry(view, entry, staging.Path(), targetDirectory, result);
            }

            if (customName && !flowFileTooLarge)
            {
                json rewritten;
                if (document && document->is_object())
                {
                    rewritten = *document;
                    rewritten["name"] = *customName;
                }
                else
                {
                    if (document)
                        result.warnings.push_back("flow.json is not a JSON object; a new one was written");
                    rewritten = json::object();
                    rewritten["name"] = *customName;
                    rewritten["version"] = result.version.empty() ? std::string("1.0") : result.version;
                }
                const std::string text = rewritten.dump(4, ' ', false, json::error_handler_t::replace);
                if (WriteFileAtomically(FlowStore::FileIn(staging.Path().string()), text))
                    result.files.push_back(FlowStore::kFlowFileName);
                else
                    result.errors.push_back("Failed to write flow.json with custom name");
            }

            // A failed import leaves nothing: the staged flow is dropped with what it holds.
            if (!result.errors.empty())
                result.files.clear();
            else if (!staging.Commit(targetDirectory, error))
            {
                result.errors.push_back("Failed to move the imported flow to " + targetDirectory.string() + ": " +
                                        error);
                result.files.clear();
            }
        }
    }
    catch (const std::exception& e)
    {
        result.errors.push_back(std::string("Import error: ") + e.what());
        result.files.clear();
    }

    view.Shutdown();
    if (customName)
        result.flowName = *customName;
    result.success = result.errors.empty();
    Logger& logger = Logger::Instance();
    if (result.success)
        logger.Log(LogLevelInfo, "Successfully imported flow from " + archivePath + " to " + targetDirectory.string() +
                                     (customName ? " with name: " + *customName : std::string()));
    else
        logger.Log(LogLevelError, "Import flow failed with " + std::to_string(result.errors.size()) + " errors");
    return result;
}
