#pragma once

#include <cstddef>

// The translation catalogues compiled into the executable.
namespace localization_assets
{

// No virtual destructor: assets live until process exit and are never deleted through this interface.
class File
{
public:
    virtual size_t Size() const = 0;
    virtual const char* Id() const { return Name(); }
    virtual const char* Name() const = 0;
    virtual const char* Path() const = 0;
    // The contents may hold zero bytes: read Size() bytes.
    virtual const char* Data() const = 0;
    virtual bool WriteTo(const char* path) const = 0;

protected:
    ~File() = default;
};

} // namespace localization_assets
