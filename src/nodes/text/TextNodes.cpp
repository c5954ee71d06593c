#include "nodes/text/TextNodes.h"

std::vector<BuiltinNodeEntry> TextNodeEntries()
{
    return {};
}
