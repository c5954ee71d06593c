#pragma once

#include "app/FlowImportResult.h"

#include <cstdint>
#include <string>
#include <vector>

class Flow;

// Packs a flow directory into a ".vfs" zip archive and brings such archives back into the flows
// directory. Keeps nothing between calls; every call opens its own archive.
//
// An archive holds one Deflate entry per regular file of the flow directory, named by its path
// relative to that directory with "/" separators ("flow.json" at the root), leaving out every path
// that has a "logs" or "records" component. Each entry stores its file's Unix mode. A link to a
// file outside the flow directory is never followed, and the flow's environment files (which hold
// its secrets) go in only when the caller asks for them.
class FlowArchive
{
public:
    // Without Zip64 records an archive holds at most this many entries, each at most 4 GiB - 1.
    static constexpr uint64_t kMaxEntries = 65535;
    static constexpr uint64_t kMaxEntryBytes = 0xFFFFFFFFull;
    // An import whose entries would expand beyond this many bytes in total is refused.
    static constexpr uint64_t kDefaultMaxImportBytes = 2ull << 30;
    // The largest flow.json read for a preview.
    static constexpr uint64_t kMaxFlowFileBytes = 64ull << 20;

    explicit FlowArchive(uint64_t maxImportBytes = kDefaultMaxImportBytes) : m_MaxImportBytes(maxImportBytes) {}

    // Logs the export and writes the archive; false for a null flow (nothing logged) or when the
    // archive could not be written (one error line logged).
    bool ExportFlow(const Flow* flow, const std::string& flowsDirectory, const std::string& archivePath,
                    bool includeEnvironment = false) const;
    // Writes the archive of the flow's directory, the one it was loaded from; a flow without one
    // is refused (its name is free text, never a path). flowsDirectory is not needed for that. The
    // archive appears under archivePath only once it is complete; a failed export leaves an
    // earlier archive of that name as it was.
    bool CreateArchive(const Flow* flow, const std::string& flowsDirectory, const std::string& archivePath,
                       bool includeEnvironment = false) const;

    // Whether a path relative to the flow directory is one of its environment files: ".env" or
    // "<environment>.env" at the root, where the flow's variables and keys are kept.
    static bool IsEnvironmentFile(const std::string& relativePath);
    // The environment files the flow's directory holds, by name; empty when none (or no directory).
    static std::vector<std::string> EnvironmentFilesOf(const Flow* flow, const std::string& flowsDirectory);

    // The archive's flow name, version and entries; writes and logs nothing.
    FlowImportResult ReadFlowInfo(const std::string& archivePath) const;
    // Imports into a new flow directory named after the archive's flow (or the archive's file
    // name when it has none). An import with any error leaves no directory behind, and an archive
    // in which two entries name one file is refused whole.
    FlowImportResult ImportFlow(const std::string& archivePath, const std::string& flowsDirectory) const;
    // Imports into the new flow directory targetId and renames the flow to customName.
    FlowImportResult ImportFlowAs(const std::string& archivePath, const std::string& flowsDirectory,
                                  const std::string& customName, const std::string& targetId) const;

private:
    FlowImportResult Import(const std::string& archivePath, const std::string& flowsDirectory,
                            const std::string* customName, const std::string& targetId) const;

    uint64_t m_MaxImportBytes;
};
