#include "nodes/system/SystemNodes.h"

std::vector<BuiltinNodeEntry> SystemNodeEntries()
{
    return {};
}
