#include "nodes/semver/SemverNodes.h"

std::vector<BuiltinNodeEntry> SemverNodeEntries()
{
    return {};
}
