/*
 * Rebuilds a compiled-in file from its pieces and writes asset contents to disk.
 */
#include "core/EmbeddedAssetData.h"

#include "core/AtomicFile.h"

std::string AssembleEmbeddedAsset(const EmbeddedAssetData& data)
{
    std::string contents;
    contents.reserve(data.size);
    for (size_t i = 0; i < data.pieceCount; ++i)
    {
        // Pieces before the last are full, and the last takes what is left: size 450 in 3 pieces
        // gives 200, 200 and 50.
        size_t length = i + 1 < data.pieceCount ? kEmbeddedAssetPieceSize : data.size - contents.size();
        contents.append(reinterpret_cast<const char*>(data.pieces[i]), length);
    }
    return contents;
}

bool WriteEmbeddedAsset(const char* path, const std::string& contents)
{
    if (path == nullptr || *path == '\0')
        return false;
    return WriteFileAtomically(path, contents);
}
