/*
 * Assembles the embedded icon into a string once and serves its bytes and file writes from that
 * copy.
 */
#include "core/FaviconIcoFile.h"

#include "core/EmbeddedAssetData.h"

namespace favicon_assets
{

FaviconIcoFile::FaviconIcoFile() : m_Contents(AssembleEmbeddedAsset(g_EmbeddedAsset_favicon_ico)) {}
FaviconIcoFile::~FaviconIcoFile() = default;
bool FaviconIcoFile::WriteTo(const char* path) const { return WriteEmbeddedAsset(path, m_Contents); }

File* GetFaviconIcoFile()
{
    // Owned here; callers must not delete it.
    static FaviconIcoFile file;
    return &file;
}

} // namespace favicon_assets
