// libzip is opened when an archive is first exported or imported, not at every start: linked
// directly, it brought libcrypto, libbz2 and libz into each headless run. The definitions below
// stand for the zip_* functions the program calls (zip.h declares them; ZIP_STATIC keeps those
// declarations free of a visibility of their own) and forward to the library opened on first use.
// They are hidden, so neither a plugin nor libzip itself binds to them.
#include <zip.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "core/OnDemandLibrary.h"

// C linkage gives these definitions the unmangled names that zip.h declares, so the program's
// calls link to them instead of to libzip.
#define VESK_ZIP_FORWARD extern "C" __attribute__((visibility("hidden")))

namespace
{
// Each pointer takes its type from the zip.h declaration, so the compiler checks the forwarders'
// arguments against the header. The pointers may be used only where Loaded() holds or a handle
// proves that it did.
struct ZipLibrary
{
    // Empty after a successful load; otherwise the text that zip_error_strerror hands out.
    std::string error;
    decltype(&zip_open) open = nullptr;
    decltype(&zip_close) close = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_strerror) strerror = nullptr;
    decltype(&zip_get_num_entries) getNumEntries = nullptr;
    decltype(&zip_get_name) getName = nullptr;
    decltype(&zip_stat_init) statInit = nullptr;
    decltype(&zip_stat_index) statIndex = nullptr;
    decltype(&zip_fopen_index) fopenIndex = nullptr;
    decltype(&zip_fread) fread = nullptr;
    decltype(&zip_fclose) fclose = nullptr;
    decltype(&zip_file_strerror) fileStrerror = nullptr;
    decltype(&zip_file_add) fileAdd = nullptr;
    decltype(&zip_set_file_compression) setFileCompression = nullptr;
    decltype(&zip_file_get_external_attributes) getExternalAttributes = nullptr;
    decltype(&zip_file_set_external_attributes) setExternalAttributes = nullptr;
    decltype(&zip_source_file) sourceFile = nullptr;
    decltype(&zip_source_buffer) sourceBuffer = nullptr;
    decltype(&zip_source_function) sourceFunction = nullptr;
    decltype(&zip_source_free) sourceFree = nullptr;
    decltype(&zip_error_init_with_code) errorInitWithCode = nullptr;
    decltype(&zip_error_strerror) errorStrerror = nullptr;
    decltype(&zip_error_fini) errorFini = nullptr;

    bool Loaded() const { return error.empty(); }
};

// Pairs each libzip symbol with its member; a new forwarder needs a member and a line here as
// well. The pointers outlive the local library object, so they rely on it leaving libzip open when
// it is destroyed.
ZipLibrary LoadZipLibrary()
{
    ZipLibrary zip;
    OnDemandLibrary library("libzip.so.4", "libzip");
    library.Take("zip_open", zip.open);
    library.Take("zip_close", zip.close);
    library.Take("zip_discard", zip.discard);
    library.Take("zip_strerror", zip.strerror);
    library.Take("zip_get_num_entries", zip.getNumEntries);
    library.Take("zip_get_name", zip.getName);
    library.Take("zip_stat_init", zip.statInit);
    library.Take("zip_stat_index", zip.statIndex);
    library.Take("zip_fopen_index", zip.fopenIndex);
    library.Take("zip_fread", zip.fread);
    library.Take("zip_fclose", zip.fclose);
    library.Take("zip_file_strerror", zip.fileStrerror);
    library.Take("zip_file_add", zip.fileAdd);
    library.Take("zip_set_file_compression", zip.setFileCompression);
    library.Take("zip_file_get_external_attributes", zip.getExternalAttributes);
    library.Take("zip_file_set_external_attributes", zip.setExternalAttributes);
    library.Take("zip_source_file", zip.sourceFile);
    library.Take("zip_source_buffer", zip.sourceBuffer);
    library.Take("zip_source_function", zip.sourceFunction);
    library.Take("zip_source_free", zip.sourceFree);
    library.Take("zip_error_init_with_code", zip.errorInitWithCode);
    library.Take("zip_error_strerror", zip.errorStrerror);
    library.Take("zip_error_fini", zip.errorFini);
    zip.error = library.Error();
    return zip;
}

// Gives the forwarders one shared table. The static is initialized by the first call, and C++
// makes other threads arriving meanwhile wait for it. A failed load is kept as well, so it is not
// tried again until the program restarts.
const ZipLibrary& Zip()
{
    static const ZipLibrary library = LoadZipLibrary();
    return library;
}

} // namespace

// Every handle the program holds came from a loaded library, so only the functions that make the
// first handle, or that need none, look at whether it loaded.

VESK_ZIP_FORWARD zip_t* zip_open(const char* path, int flags, int* errorp)
{
    const ZipLibrary& zip = Zip();
    if (!zip.Loaded())
    {
        // Only a number can be passed back here, so the caller gets a general code. ZipErrorText
        // then turns it into the load error, since zip_error_strerror ignores the code while
        // nothing is loaded.
        if (errorp)
            *errorp = ZIP_ER_INTERNAL;
        return nullptr;
    }
    return zip.open(path, flags, errorp);
}

VESK_ZIP_FORWARD void zip_error_init_with_code(zip_error_t* error, int code)
{
    const ZipLibrary& zip = Zip();
    if (zip.Loaded())
    {
        zip.errorInitWithCode(error, code);
        return;
    }
    // Keeps ZipErrorText usable without the library: the struct is zeroed and holds the code, and
    // zip_error_fini then has nothing to release.
    std::memset(error, 0, sizeof(*error));
    error->zip_err = code;
}

// Without the library the text is the load error, whatever code the struct holds. That pointer
// belongs to the static table, so it stays valid after zip_error_fini.
VESK_ZIP_FORWARD const char* zip_error_strerror(zip_error_t* error)
{
    const ZipLibrary& zip = Zip();
    return zip.Loaded() ? zip.errorStrerror(error) : zip.error.c_str();
}

VESK_ZIP_FORWARD void zip_error_fini(zip_error_t* error)
{
    const ZipLibrary& zip = Zip();
    if (zip.Loaded())
        zip.errorFini(error);
}

// The fallback leaves the valid mask at 0, which marks no field of the struct as filled in.
VESK_ZIP_FORWARD void zip_stat_init(zip_stat_t* stat)
{
    const ZipLibrary& zip = Zip();
    if (zip.Loaded())
        zip.statInit(stat);
    else
        std::memset(stat, 0, sizeof(*stat));
}

VESK_ZIP_FORWARD void zip_source_free(zip_source_t* source)
{
    // Checked before Zip(), so releasing a null source does not open the library.
    if (source)
        Zip().sourceFree(source);
}

// Variadic in libzip; the bitmap is only the listed commands' bits, up to the closing -1.
VESK_ZIP_FORWARD zip_int64_t zip_source_make_command_bitmap(zip_source_cmd_t command, ...)
{
    // Computed here because the variable arguments cannot be passed on to another variadic
    // function. Each command sets the bit of its own number: OPEN (0), READ (1) and CLOSE (2)
    // followed by -1 give 1 | 2 | 4 = 7.
    zip_int64_t bitmap = ZIP_SOURCE_MAKE_COMMAND_BITMASK(command);
    va_list commands;
    va_start(commands, command);
    for (int next = va_arg(commands, int); next >= 0; next = va_arg(commands, int))
        bitmap |= ZIP_SOURCE_MAKE_COMMAND_BITMASK(next);
    va_end(commands);
    return bitmap;
}

// Success frees the archive; after a failure the caller still owns it and has to discard it.
VESK_ZIP_FORWARD int zip_close(zip_t* archive)
{
    return Zip().close(archive);
}

VESK_ZIP_FORWARD void zip_discard(zip_t* archive)
{
    Zip().discard(archive);
}

VESK_ZIP_FORWARD const char* zip_strerror(zip_t* archive)
{
    return Zip().strerror(archive);
}

VESK_ZIP_FORWARD zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags)
{
    return Zip().getNumEntries(archive, flags);
}

VESK_ZIP_FORWARD const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags)
{
    return Zip().getName(archive, index, flags);
}

VESK_ZIP_FORWARD int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat)
{
    return Zip().statIndex(archive, index, flags, stat);
}

VESK_ZIP_FORWARD zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags)
{
    return Zip().fopenIndex(archive, index, flags);
}

VESK_ZIP_FORWARD zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t length)
{
    return Zip().fread(file, buffer, length);
}

VESK_ZIP_FORWARD int zip_fclose(zip_file_t* file)
{
    return Zip().fclose(file);
}

VESK_ZIP_FORWARD const char* zip_file_strerror(zip_file_t* file)
{
    return Zip().fileStrerror(file);
}

// On success the archive takes over the source; on a negative result the caller still has to free
// it.
VESK_ZIP_FORWARD zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags)
{
    return Zip().fileAdd(archive, name, source, flags);
}

VESK_ZIP_FORWARD int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method,
                                              zip_uint32_t level)
{
    return Zip().setFileCompression(archive, index, method, level);
}

VESK_ZIP_FORWARD int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                                      zip_uint8_t* system, zip_uint32_t* attributes)
{
    return Zip().getExternalAttributes(archive, index, flags, system, attributes);
}

VESK_ZIP_FORWARD int zip_file_set_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                                      zip_uint8_t system, zip_uint32_t attributes)
{
    return Zip().setExternalAttributes(archive, index, flags, system, attributes);
}

// The file's content is read when the archive is closed, so it has to stay in place until then.
VESK_ZIP_FORWARD zip_source_t* zip_source_file(zip_t* archive, const char* path, zip_uint64_t start,
                                               zip_int64_t length)
{
    return Zip().sourceFile(archive, path, start, length);
}

// The bytes are not copied, so they must outlive the source. With a nonzero freeWhenDone libzip
// releases them with free, so they must come from malloc.
VESK_ZIP_FORWARD zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t length,
                                                 int freeWhenDone)
{
    return Zip().sourceBuffer(archive, data, length, freeWhenDone);
}

// libzip hands userdata back on each callback, so it must live as long as the source does.
VESK_ZIP_FORWARD zip_source_t* zip_source_function(zip_t* archive, zip_source_callback callback, void* userdata)
{
    return Zip().sourceFunction(archive, callback, userdata);
}
