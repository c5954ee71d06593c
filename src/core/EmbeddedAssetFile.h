#pragma once

#include <cstddef>

// The interface of a file compiled into the executable. Each group of assets has its own,
// told apart by the group's tag type, with the same operations.
// No virtual destructor: assets live until process exit and are never deleted through it.
template <class Group>
class EmbeddedAssetFile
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
    ~EmbeddedAssetFile() = default;
};
