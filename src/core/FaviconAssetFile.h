#pragma once

#include "core/EmbeddedAssetFile.h"

// The application icon compiled into the executable, an ICO file with one 16x16 32-bit image.
namespace favicon_assets
{
struct Group;
using File = EmbeddedAssetFile<Group>;
} // namespace favicon_assets
