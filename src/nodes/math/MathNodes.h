#pragma once

#include <cstdint>
#include <vector>

#include "engine/BuiltinNodeList.h"

// The math node family's node types.
std::vector<BuiltinNodeEntry> MathNodeEntries();

// The colour of the math nodes.
inline const std::vector<int32_t> kMathColor{150, 200, 150};
