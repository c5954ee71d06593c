#include "nodes/math/MathNodes.h"

std::vector<BuiltinNodeEntry> MathNodeEntries()
{
    return {};
}
