/*
 * Assembles an embedded translation file into a string once, when the accessor first runs, and
 * hands out that one shared object.
 */
#include "core/It_ITPoFile.h"

#include "core/EmbeddedAssetData.h"

namespace localization_assets
{

It_ITPoFile::It_ITPoFile() : m_Contents(AssembleEmbeddedAsset(g_EmbeddedAsset_it_IT_po)) {}
It_ITPoFile::~It_ITPoFile() = default;
bool It_ITPoFile::WriteTo(const char* path) const { return WriteEmbeddedAsset(path, m_Contents); }

File* GetIt_ITPoFile()
{
    static It_ITPoFile file;
    return &file;
}

} // namespace localization_assets
