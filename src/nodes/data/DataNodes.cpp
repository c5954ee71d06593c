#include "nodes/data/DataNodes.h"

std::vector<BuiltinNodeEntry> DataNodeEntries()
{
    return {};
}
