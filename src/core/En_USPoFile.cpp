/*
 * Joins the asset's pieces once, in the constructor, and serves every later read or write from
 * that one copy.
 */
#include "core/En_USPoFile.h"

#include "core/EmbeddedAssetData.h"

namespace localization_assets
{

En_USPoFile::En_USPoFile() : m_Contents(AssembleEmbeddedAsset(g_EmbeddedAsset_en_US_po)) {}
En_USPoFile::~En_USPoFile() = default;
bool En_USPoFile::WriteTo(const char* path) const { return WriteEmbeddedAsset(path, m_Contents); }

File* GetEn_USPoFile()
{
    static En_USPoFile file;
    return &file;
}

} // namespace localization_assets
