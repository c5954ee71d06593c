#pragma once

#include <vector>

#include "engine/BuiltinNodeList.h"

// The text node family's node types.
std::vector<BuiltinNodeEntry> TextNodeEntries();
