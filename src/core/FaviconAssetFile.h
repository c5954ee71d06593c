#pragma once

#include <cstddef>

// The application icon compiled into the executable, an ICO file with one 16x16 32-bit image.
namespace favicon_assets
{

// No virtual destructor: the asset lives until process exit and is never deleted through this interface.
class File
{
public:
    virtual size_t Size() const = 0;
    virtual const char* Id() const { return Name(); }
    virtual const char* Name() const = 0;
    virtual const char* Path() const = 0;
    // The icon holds zero bytes: read Size() bytes.
    virtual const char* Data() const = 0;
    virtual bool WriteTo(const char* path) const = 0;

protected:
    ~File() = default;
};

} // namespace favicon_assets
