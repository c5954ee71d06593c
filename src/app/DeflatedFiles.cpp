#include "app/DeflatedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace
{
// libzip's own Deflate settings: a raw stream, the largest window, the largest memory level.
constexpr int kWindowBits = -MAX_WBITS;
constexpr int kMemoryLevel = MAX_MEM_LEVEL;

// One compressor per thread, reset between files: setting one up costs more than compressing a
// small file.
class Compressor
{
public:
    explicit Compressor(int level)
    {
        m_Ready = deflateInit2(&m_Stream, level, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Compressor()
    {
        if (m_Ready)
            deflateEnd(&m_Stream);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    bool Compress(const std::string& input, std::string& output)
    {
        if (!m_Ready || deflateReset(&m_Stream) != Z_OK)
            return false;
        output.resize(deflateBound(&m_Stream, static_cast<uLong>(input.size())));
        m_Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        m_Stream.avail_in = static_cast<uInt>(input.size());
        m_Stream.next_out = reinterpret_cast<Bytef*>(output.data());
        m_Stream.avail_out = static_cast<uInt>(output.size());
        if (deflate(&m_Stream, Z_FINISH) != Z_STREAM_END)
            return false;
        output.resize(m_Stream.total_out);
        return true;
    }

private:
    z_stream m_Stream{};
    bool m_Ready = false;
};

// Read whole when it is a regular file small enough for the budget and holds exactly the bytes
// its size gives. Anything else (an error, a FIFO, a file that changed while read, one whose size
// says nothing, as in /proc) is left to libzip, which meets it as it would have without this.
// O_NONBLOCK: a FIFO put in the file's place would hold the open forever.
void ReadAndDeflate(const std::filesystem::path& path, Compressor& compressor, std::atomic<uint64_t>& budgetUsed,
                    DeflatedFile& file)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat st
    {
    };
    const uint64_t size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : ~0ull;
    std::string input;
    bool whole = false;
    if (size <= DeflatedFiles::kMaxFileBytes &&
        budgetUsed.fetch_add(size, std::memory_order_relaxed) + size <= DeflatedFiles::kMaxTotalBytes)
    {
        input.resize(size + 1); // one byte more, to see the end where the size says it is
        size_t done = 0;
        ssize_t n = 0;
        while (done < input.size())
        {
            n = ::read(fd, input.data() + done, input.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        whole = n == 0 && done == size;
        input.resize(size);
    }
    ::close(fd);
    if (!whole || !compressor.Compress(input, file.data))
    {
        file.data.clear();
        return;
    }
    file.size = size;
    file.crc = static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
    file.mtime = st.st_mtime;
    file.mode = st.st_mode;
    file.deflated = true;
}

zip_int64_t SourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* file = static_cast<DeflatedFile*>(userdata);
    switch (command)
    {
    case ZIP_SOURCE_OPEN:
        file->readOffset = 0;
        return 0;
    case ZIP_SOURCE_READ:
    {
        const size_t count = std::min<size_t>(length, file->data.size() - file->readOffset);
        std::memcpy(data, file->data.data() + file->readOffset, count);
        file->readOffset += count;
        return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT:
    {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
        st->size = file->size;
        st->comp_size = file->data.size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = file->crc;
        st->mtime = file->mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
    {
        auto* attributes = static_cast<zip_file_attributes_t*>(data);
        attributes->valid = ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
        attributes->host_system = ZIP_OPSYS_UNIX;
        attributes->external_file_attributes = static_cast<zip_uint32_t>(file->mode) << 16;
        return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
        return -1;
    }
}
} // namespace

std::vector<DeflatedFile> DeflatedFiles::Deflate(const std::vector<std::filesystem::path>& paths, int level,
                                                 unsigned threads)
{
    std::vector<DeflatedFile> files(paths.size());
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> budgetUsed{0};
    auto work = [&] {
        Compressor compressor(level);
        for (size_t i = next.fetch_add(1); i < paths.size(); i = next.fetch_add(1))
            ReadAndDeflate(paths[i], compressor, budgetUsed, files[i]);
    };
    const unsigned count = static_cast<unsigned>(std::clamp<size_t>(paths.size(), 1, std::max(threads, 1u)));
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < count; ++i)
        workers.emplace_back(work);
    work();
    return files;
}

zip_source_t* DeflatedFiles::MakeSource(zip_t* archive, DeflatedFile& file)
{
    return zip_source_function(archive, SourceCallback, &file);
}
