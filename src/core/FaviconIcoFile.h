#pragma once

#include "core/FaviconAssetFile.h"

#include <string>

namespace favicon_assets
{

class FaviconIcoFile : public virtual File
{
public:
    FaviconIcoFile();
    virtual ~FaviconIcoFile();
    size_t Size() const override { return m_Contents.size(); }
    const char* Name() const override { return "favicon.ico"; }
    const char* Path() const override { return "favicon.ico"; }
    const char* Data() const override { return m_Contents.data(); }
    bool WriteTo(const char* path) const override;

private:
    std::string m_Contents;
};

// Creates the icon on the first call; later calls return the same one.
File* GetFaviconIcoFile();

} // namespace favicon_assets
