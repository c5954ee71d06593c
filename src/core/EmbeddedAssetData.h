#pragma once

#include <cstddef>
#include <string>

// The bytes of one file compiled in from assets/ by cmake/EmbedAssets.cmake: a run of pieces of
// kEmbeddedAssetPieceSize bytes each, the last holding the remainder.
struct EmbeddedAssetData
{
    const unsigned char* const* pieces;
    size_t pieceCount;
    size_t size;
};

constexpr size_t kEmbeddedAssetPieceSize = 200;

extern const EmbeddedAssetData g_EmbeddedAsset_en_US_po;
extern const EmbeddedAssetData g_EmbeddedAsset_it_IT_po;
extern const EmbeddedAssetData g_EmbeddedAsset_favicon_ico;

// Joins the pieces into the file, byte for byte.
std::string AssembleEmbeddedAsset(const EmbeddedAssetData& data);

// Saves an asset's contents to a file; false when the file cannot be written.
bool WriteEmbeddedAsset(const char* path, const std::string& contents);
