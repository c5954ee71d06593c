#pragma once

#include <zip.h>

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

// Files of an archive compressed ahead, on several threads, into raw Deflate streams that libzip
// copies into the archive as they are. The streams are the ones libzip itself makes (zlib at the
// same level, window and memory level), and the entries carry the same time, attributes and CRC as
// libzip's own file sources give them: the archive is byte for byte the one libzip would write,
// only sooner, and without libzip setting up a fresh compressor for every entry.
struct DeflatedFile
{
    // False when the file is left to libzip: too large, beyond the memory budget, or not read
    // cleanly (libzip then meets the problem and reports it as it always does).
    bool deflated = false;
    std::string data; // the compressed stream
    uint64_t size = 0;
    uint32_t crc = 0;
    time_t mtime = 0;
    mode_t mode = 0;
    size_t readOffset = 0; // how far libzip has read `data`
};

class DeflatedFiles
{
public:
    // Files larger than this are left to libzip, as is every file once the files compressed ahead
    // hold this much input in total: memory stays bounded whatever the size of the tree.
    static constexpr uint64_t kMaxFileBytes = 16ull << 20;
    static constexpr uint64_t kMaxTotalBytes = 512ull << 20;

    // Compresses the files at Deflate level `level`, in order of the list, on up to `threads`
    // threads (at least one). The result has one entry per path.
    static std::vector<DeflatedFile> Deflate(const std::vector<std::filesystem::path>& paths, int level,
                                             unsigned threads);

    // A libzip source that hands over `file`'s compressed stream; `file` must outlive the archive.
    static zip_source_t* MakeSource(zip_t* archive, DeflatedFile& file);
};
