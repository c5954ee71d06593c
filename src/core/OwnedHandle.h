#pragma once

#include <memory>

// An owning pointer to an object of a C library, released by that library's own function:
//   using ZipFilePtr = OwnedHandle<zip_file_t, zip_fclose>;
// so no call path releases it by hand.
template <auto Release>
struct ReleaseWith
{
    template <typename T>
    void operator()(T* handle) const
    {
        if (handle)
            Release(handle);
    }
};

template <typename T, auto Release>
using OwnedHandle = std::unique_ptr<T, ReleaseWith<Release>>;
