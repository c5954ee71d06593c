#pragma once

#include "core/EmbeddedAssetFile.h"

// The translation catalogues compiled into the executable.
namespace localization_assets
{
struct Group;
using File = EmbeddedAssetFile<Group>;
} // namespace localization_assets
