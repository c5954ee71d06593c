#pragma once

#include <vector>

#include "engine/BuiltinNodeList.h"

// The semver node family's node types.
std::vector<BuiltinNodeEntry> SemverNodeEntries();
