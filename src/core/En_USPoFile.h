#pragma once

#include "core/LocalizationAssetFile.h"

#include <string>

namespace localization_assets
{

class En_USPoFile : public virtual File
{
public:
    En_USPoFile();
    virtual ~En_USPoFile();
    size_t Size() const override { return m_Contents.size(); }
    const char* Name() const override { return "en_US.po"; }
    const char* Path() const override { return "en_US.po"; }
    const char* Data() const override { return m_Contents.data(); }
    bool WriteTo(const char* path) const override;

private:
    std::string m_Contents;
};

// Creates the asset on the first call; later calls return the same one.
File* GetEn_USPoFile();

} // namespace localization_assets
