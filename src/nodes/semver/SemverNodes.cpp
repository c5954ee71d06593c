#include "nodes/semver/SemverNodes.h"

#include "nodes/semver/SemverIncrementNodeTypes.h"
#include "nodes/semver/SemverReaderNodeTypes.h"
#include "nodes/semver/SemverSetNodeTypes.h"
#include "nodes/semver/SemverVersionNodeTypes.h"

std::vector<BuiltinNodeEntry> SemverNodeEntries()
{
    return {
        MakeBuiltinNodeEntry<SemverParseNodeType>(),          MakeBuiltinNodeEntry<SemverValidateNodeType>(),
        MakeBuiltinNodeEntry<SemverCompareNodeType>(),        MakeBuiltinNodeEntry<SemverGetMajorNodeType>(),
        MakeBuiltinNodeEntry<SemverGetMinorNodeType>(),       MakeBuiltinNodeEntry<SemverGetPatchNodeType>(),
        MakeBuiltinNodeEntry<SemverGetPrereleaseNodeType>(),  MakeBuiltinNodeEntry<SemverGetBuildNodeType>(),
        MakeBuiltinNodeEntry<SemverIncrementMajorNodeType>(), MakeBuiltinNodeEntry<SemverIncrementMinorNodeType>(),
        MakeBuiltinNodeEntry<SemverIncrementPatchNodeType>(), MakeBuiltinNodeEntry<SemverSetMajorNodeType>(),
        MakeBuiltinNodeEntry<SemverSetMinorNodeType>(),       MakeBuiltinNodeEntry<SemverSetPatchNodeType>(),
        MakeBuiltinNodeEntry<SemverSetPrereleaseNodeType>(),  MakeBuiltinNodeEntry<SemverSetBuildNodeType>(),
        MakeBuiltinNodeEntry<SemverCheckRangeNodeType>(),     MakeBuiltinNodeEntry<SemverToStringNodeType>(),
    };
}
