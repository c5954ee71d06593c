#pragma once

#include <zip.h>

#include <string>

#include "core/OwnedHandle.h"

// Owning handles for libzip objects. An archive handle that is dropped discards its changes;
// committing an archive goes through zip_close on the released pointer.
using ZipArchivePtr = OwnedHandle<zip_t, zip_discard>;
using ZipFilePtr = OwnedHandle<zip_file_t, zip_fclose>;
using ZipSourcePtr = OwnedHandle<zip_source_t, zip_source_free>;

// libzip's text for an error code as zip_open reports it.
inline std::string ZipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}
