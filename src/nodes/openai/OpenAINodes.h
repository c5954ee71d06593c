#pragma once

#include <vector>

#include "engine/BuiltinNodeList.h"

// The openai node family's node types.
std::vector<BuiltinNodeEntry> OpenAINodeEntries();
