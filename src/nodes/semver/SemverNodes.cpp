/*
 * Builds the list that pairs each semver node class with the type name it is entered under. The
 * classes come from the four included headers, and a node that has no entry here is absent from
 * the returned list. Nothing is kept between calls: each call builds a new vector and hands it to
 * the caller.
 */
#include "nodes/semver/SemverNodes.h"

#include "nodes/semver/SemverIncrementNodeTypes.h"
#include "nodes/semver/SemverReaderNodeTypes.h"
#include "nodes/semver/SemverSetNodeTypes.h"
#include "nodes/semver/SemverVersionNodeTypes.h"

std::vector<BuiltinNodeEntry> SemverNodeEntries()
{
    // For the reader nodes, the text given here equals the type string in the class's own
    // Definition(), "SemverGetMajor" for example. Keep the two the same when renaming a node.
    return {
        MakeBuiltinNodeEntry<SemverParseNodeType>("SemverParse"),
        MakeBuiltinNodeEntry<SemverValidateNodeType>("SemverValidate"),
        MakeBuiltinNodeEntry<SemverCompareNodeType>("SemverCompare"),
        MakeBuiltinNodeEntry<SemverGetMajorNodeType>("SemverGetMajor"),
        MakeBuiltinNodeEntry<SemverGetMinorNodeType>("SemverGetMinor"),
        MakeBuiltinNodeEntry<SemverGetPatchNodeType>("SemverGetPatch"),
        MakeBuiltinNodeEntry<SemverGetPrereleaseNodeType>("SemverGetPrerelease"),
        MakeBuiltinNodeEntry<SemverGetBuildNodeType>("SemverGetBuild"),
        MakeBuiltinNodeEntry<SemverIncrementMajorNodeType>("SemverIncrementMajor"),
        MakeBuiltinNodeEntry<SemverIncrementMinorNodeType>("SemverIncrementMinor"),
        MakeBuiltinNodeEntry<SemverIncrementPatchNodeType>("SemverIncrementPatch"),
        MakeBuiltinNodeEntry<SemverSetMajorNodeType>("SemverSetMajor"),
        MakeBuiltinNodeEntry<SemverSetMinorNodeType>("SemverSetMinor"),
        MakeBuiltinNodeEntry<SemverSetPatchNodeType>("SemverSetPatch"),
        MakeBuiltinNodeEntry<SemverSetPrereleaseNodeType>("SemverSetPrerelease"),
        MakeBuiltinNodeEntry<SemverSetBuildNodeType>("SemverSetBuild"),
        MakeBuiltinNodeEntry<SemverCheckRangeNodeType>("SemverCheckRange"),
        MakeBuiltinNodeEntry<SemverToStringNodeType>("SemverToString"),
    };
}
