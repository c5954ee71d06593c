#pragma once

#include <vector>

#include "engine/BuiltinNodeList.h"

// The system node family's node types.
std::vector<BuiltinNodeEntry> SystemNodeEntries();
