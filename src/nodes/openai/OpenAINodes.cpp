#include "nodes/openai/OpenAINodes.h"

std::vector<BuiltinNodeEntry> OpenAINodeEntries() { return {}; }
