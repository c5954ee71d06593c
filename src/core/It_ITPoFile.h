#pragma once

#include "core/LocalizationAssetFile.h"

#include <string>

namespace localization_assets
{

class It_ITPoFile : public virtual File
{
public:
    It_ITPoFile();
    virtual ~It_ITPoFile();
    size_t Size() const override { return m_Contents.size(); }
    const char* Name() const override { return "it_IT.po"; }
    const char* Path() const override { return "it_IT.po"; }
    const char* Data() const override { return m_Contents.data(); }
    bool WriteTo(const char* path) const override;

private:
    std::string m_Contents;
};

// Creates the asset on the first call; later calls return the same one.
File* GetIt_ITPoFile();

} // namespace localization_assets
