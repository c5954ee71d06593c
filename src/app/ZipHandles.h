#pragma once

#include <zip.h>

#include <memory>
#include <string>

// Owning handles for libzip objects. An archive handle that is dropped discards its changes;
// committing an archive goes through zip_close on the released pointer.
struct ZipArchiveDeleter
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileDeleter
{
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct ZipSourceDeleter
{
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

using ZipArchivePtr = std::unique_ptr<zip_t, ZipArchiveDeleter>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileDeleter>;
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceDeleter>;

// libzip's text for an error code as zip_open reports it.
inline std::string ZipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}
