#pragma once

#include <vector>

#include "engine/BuiltinNodeList.h"

// The math node family's node types.
std::vector<BuiltinNodeEntry> MathNodeEntries();
