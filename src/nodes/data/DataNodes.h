#pragma once

#include <vector>

#include "engine/BuiltinNodeList.h"

// The data node family's node types.
std::vector<BuiltinNodeEntry> DataNodeEntries();
