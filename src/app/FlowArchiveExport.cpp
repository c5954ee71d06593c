#include "app/FlowArchive.h"

#include "app/DeflatedFiles.h"
#include "app/ZipHandles.h"
#include "core/AtomicFile.h"
#include "core/Logger.h"
#include "engine/Flow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr zip_uint32_t kDeflateLevel = 6;

struct CollectedFile
{
    fs::path path;
    std::string entryName;
};

bool IsExcluded(const fs::path& relative)
{
    for (const fs::path& part : relative)
        if (part == "logs" || part == "records")
            return true;
    return false;
}

std::string EntryName(const fs::path& relative)
{
    std::string name = relative.generic_string();
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return name;
}

// Whether `path` (resolved) lies inside `base` (resolved), compared component by component.
bool IsInside(const fs::path& path, const fs::path& base)
{
    auto at = path.begin();
    for (const fs::path& part : base)
    {
        if (at == path.end() || *at != part)
            return false;
        ++at;
    }
    return true;
}

// Regular files below the flow directory in the order the walk meets them. Links to directories
// are not descended; a link to a file is taken only when the file lies inside the flow directory
// (a link out of it would carry files the flow never held), and is read where it points. The
// environment files are left out unless asked for. Unreadable directories are passed over.
std::vector<CollectedFile> CollectFiles(const fs::path& flowDirectory, bool includeEnvironment)
{
    Logger& logger = Logger::Instance();
    const fs::path base = fs::canonical(flowDirectory);
    std::vector<CollectedFile> files;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(flowDirectory, fs::directory_options::skip_permission_denied))
    {
        // Named by where the walk found it, so a link to a file elsewhere in the flow is still
        // stored under its own name.
        fs::path relative = entry.path().lexically_relative(flowDirectory);
        std::error_code ec;
        if (!entry.is_regular_file(ec) || IsExcluded(relative))
            continue;
        fs::path source = entry.path();
        if (entry.is_symlink(ec))
        {
            source = fs::canonical(entry.path(), ec);
            if (ec || !IsInside(source, base))
            {
                logger.Log(LogLevelWarn, "Export leaves out " + EntryName(relative) +
                                             ": a link to a file outside the flow directory");
                continue;
            }
        }
        if (!includeEnvironment && FlowArchive::IsEnvironmentFile(relative.string()))
        {
            logger.Log(LogLevelInfo, "Export leaves out " + EntryName(relative) + ": it holds the flow's environment");
            continue;
        }
        files.push_back({source, EntryName(relative)});
    }
    return files;
}

// Opens the file before the archive takes it, so that one that cannot be read is named here:
// libzip itself opens its files only when the archive is finalised, and then cannot say which
// one failed. The file is not held open until then (an archive may take more files than a
// process may keep open); its size comes from the same open.
bool CheckReadable(const fs::path& path, uint64_t& size, std::string& reason)
{
    // O_NONBLOCK: a FIFO put in the file's place since the walk would hold the open forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
    {
        reason = std::strerror(errno);
        return false;
    }
    struct stat st
    {
    };
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted)
        reason = std::strerror(errno);
    ::close(fd);
    if (!statted)
        return false;
    if (!S_ISREG(st.st_mode))
    {
        reason = "not a regular file";
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

// The end-of-central-directory record alone: libzip writes no file for an archive without entries.
constexpr std::string_view kEmptyZip("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);

// The directory the flow was loaded from or saved to. Its name is only shown: a flow that has no
// directory has nothing on disk to export.
bool ResolveFlowDirectory(const Flow& flow, fs::path& directory)
{
    if (flow.directory.empty())
        return false;
    directory = flow.directory;
    return true;
}
} // namespace

bool FlowArchive::IsEnvironmentFile(const std::string& relativePath)
{
    // At the flow directory's root: ".env", and "<environment>.env" chosen by VESK_ENV.
    const fs::path path(relativePath);
    if (path.has_parent_path())
        return false;
    const std::string name = path.filename().string();
    return name == ".env" || (name.size() > 4 && name.compare(name.size() - 4, 4, ".env") == 0);
}

std::vector<std::string> FlowArchive::EnvironmentFilesOf(const Flow* flow, const std::string& flowsDirectory)
{
    std::vector<std::string> found;
    fs::path directory;
    std::error_code ec;
    if (!flow || !ResolveFlowDirectory(*flow, directory))
        return found;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, ec))
    {
        const std::string name = entry.path().filename().string();
        if (IsEnvironmentFile(name) && entry.is_regular_file(ec))
            found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool FlowArchive::ExportFlow(const Flow* flow, const std::string& flowsDirectory, const std::string& archivePath,
                             bool includeEnvironment) const
{
    if (!flow)
        return false;
    Logger::Instance().Log(LogLevelInfo, "Exporting flow " + flow->name + " to " + archivePath);
    return CreateArchive(flow, flowsDirectory, archivePath, includeEnvironment);
}

bool FlowArchive::CreateArchive(const Flow* flow, const std::string& flowsDirectory, const std::string& archivePath,
                                bool includeEnvironment) const
{
    if (!flow)
        return false;
    Logger& logger = Logger::Instance();
    try
    {
        fs::path flowDirectory;
        if (!ResolveFlowDirectory(*flow, flowDirectory))
        {
            logger.Log(LogLevelError, "Export error: the flow '" + flow->name + "' has no directory");
            return false;
        }
        if (!fs::is_directory(flowDirectory))
        {
            logger.Log(LogLevelError, "Flow directory does not exist: " + flowDirectory.string());
            return false;
        }
        const fs::path archive(archivePath);
        if (archive.has_parent_path() && !fs::exists(archive.parent_path()))
            fs::create_directories(archive.parent_path());

        // Declared before the archive, which refers to them until it is closed or discarded.
        std::vector<DeflatedFile> deflated;
        // libzip writes the archive to a temporary file beside archivePath at zip_close and renames
        // it into place only when every entry was written; until then nothing on disk changes.
        int code = 0;
        ZipArchivePtr zip(zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
        if (!zip)
        {
            logger.Log(LogLevelError, "Failed to initialize zip archive for writing: " + archivePath);
            return false;
        }

        const std::vector<CollectedFile> files = CollectFiles(flowDirectory, includeEnvironment);
        // Compressed ahead on every core (libzip compresses one entry after the other), unless the
        // export is refused for its number of files anyway.
        if (files.size() <= kMaxEntries)
        {
            std::vector<fs::path> paths;
            paths.reserve(files.size());
            for (const CollectedFile& file : files)
                paths.push_back(file.path);
            deflated =
                DeflatedFiles::Deflate(paths, static_cast<int>(kDeflateLevel), std::thread::hardware_concurrency());
        }
        for (size_t i = 0; i < files.size(); ++i)
        {
            const CollectedFile& file = files[i];
            DeflatedFile* ahead = i < deflated.size() && deflated[i].deflated ? &deflated[i] : nullptr;
            std::string refusal;
            uint64_t size = 0;
            if (i >= kMaxEntries)
                refusal = "an archive holds at most " + std::to_string(kMaxEntries) + " files";
            else if (!ahead && CheckReadable(file.path, size, refusal) && size > kMaxEntryBytes)
                refusal = "larger than 4 GiB";
            ZipSourcePtr source;
            if (refusal.empty())
                source.reset(ahead ? DeflatedFiles::MakeSource(zip.get(), *ahead)
                                   : zip_source_file(zip.get(), file.path.c_str(), 0, 0));
            zip_int64_t index = -1;
            if (source)
                index = zip_file_add(zip.get(), file.entryName.c_str(), source.get(), ZIP_FL_ENC_GUESS);
            if (index < 0)
            {
                if (refusal.empty())
                    refusal = zip_strerror(zip.get());
                logger.Log(LogLevelError, "Failed to add file to zip: " + file.path.string() + " (" + refusal + ")");
                return false;
            }
            source.release(); // the archive owns the source once the entry is added
            // libzip's own default for Deflate is the strongest level; the format asks for 6.
            if (zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel) !=
                0)
            {
                logger.Log(LogLevelError,
                           "Failed to add file to zip: " + file.path.string() + " (" + zip_strerror(zip.get()) + ")");
                return false;
            }
        }

        if (files.empty())
        {
            std::string error;
            if (!WriteFileAtomically(archive, kEmptyZip, &error))
            {
                logger.Log(LogLevelError, "Failed to finalize zip archive: " + error);
                return false;
            }
        }
        else
        {
            if (zip_close(zip.get()) != 0)
            {
                logger.Log(LogLevelError, std::string("Failed to finalize zip archive: ") + zip_strerror(zip.get()));
                return false;
            }
            zip.release(); // zip_close freed it
        }
        logger.Log(LogLevelInfo,
                   "Flow export VFS created at " + archivePath + " with " + std::to_string(files.size()) + " files");
        return true;
    }
    catch (const std::exception& e)
    {
        logger.Log(LogLevelError, std::string("Export error: ") + e.what());
        return false;
    }
}
