/*
 * Takes versions apart, validates them, compares two of them and tests one against a range.
 * SemverParse only fills in the write steps of its base class, whereas the other three read their
 * inputs and parse them in their own Execute. Ordering and range matching are left to
 * CompareVersions and SemverRange. Bad input does not stop these three: they write a negative
 * result and return true.
 */
#include "nodes/semver/SemverVersionNodeTypes.h"

#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "nodes/semver/SemverRange.h"

NodeDefinition SemverParseNodeType::Definition()
{
    return SemverDefinition({.type = "SemverParse",
                             .name = "Parse Semver",
                             .inputs = {{"Version", "string"}},
                             .outputs = {{"Major", "integer"},
                                         {"Minor", "integer"},
                                         {"Patch", "integer"},
                                         {"Prerelease", "string"},
                                         {"Build", "string"},
                                         {"VersionString", "string"}}});
}

NodeDefinition SemverValidateNodeType::Definition()
{
    return SemverDefinition({.type = "SemverValidate",
                             .name = "Validate Semver",
                             .inputs = {{"Version", "string"}},
                             .outputs = {{"IsValid", "boolean"}}});
}

NodeDefinition SemverCompareNodeType::Definition()
{
    // The three booleans and "Comparison" carry the same result in two forms, so Execute must set
    // all four together on both of its paths.
    return SemverDefinition(
        {.type = "SemverCompare",
         .name = "Compare Semver",
         .inputs = {{"Version1", "string"}, {"Version2", "string"}},
         .outputs = {
             {"IsEqual", "boolean"}, {"IsGreater", "boolean"}, {"IsLess", "boolean"}, {"Comparison", "string"}}});
}

NodeDefinition SemverCheckRangeNodeType::Definition()
{
    return SemverDefinition({.type = "SemverCheckRange",
                             .name = "Check Range",
                             .inputs = {{"Version", "string"}, {"Range", "string"}},
                             .outputs = {{"Matches", "boolean"}}});
}

// Writes the same six outputs as WriteFrom, so each pin has a value whichever of the two runs. An
// output added to the definition needs a line in both.
void SemverParseNodeType::WriteNeutral(const NodeExecutionContext& context) const
{
    context.SetOutput("Major", "0");
    context.SetOutput("Minor", "0");
    context.SetOutput("Patch", "0");
    context.SetOutput("Prerelease", "");
    context.SetOutput("Build", "");
    context.SetOutput("VersionString", "");
}

void SemverParseNodeType::WriteFrom(const NodeExecutionContext& context, const SemanticVersion& version) const
{
    OutputInteger(context, "Major", version.major);
    OutputInteger(context, "Minor", version.minor);
    OutputInteger(context, "Patch", version.patch);
    context.SetOutput("Prerelease", version.prerelease);
    context.SetOutput("Build", version.build);
    // Composed again from the parsed parts instead of being copied from the input.
    context.SetOutput("VersionString", version.ToString());
}

// Passes the input straight to IsValidSemver, and a missing input counts as the empty text. The
// verdict is the whole result, so an invalid version is an ordinary "false" and not a warning.
bool SemverValidateNodeType::Execute(const NodeExecutionContext& context)
{
    OutputBoolean(context, "IsValid", IsValidSemver(context.GetInput("Version", "")));
    return true;
}

bool SemverCompareNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string first = context.GetInput("Version1", "");
    const std::string second = context.GetInput("Version2", "");
    SemanticVersion a;
    SemanticVersion b;
    // If the first text fails, the second is not parsed, so b may still be a default version.
    // Neither a nor b is used on this path, and one warning covers both inputs.
    if (!ParseSemanticVersion(first, a).Ok() || !ParseSemanticVersion(second, b).Ok())
    {
        Warn("Invalid version string(s)");
        OutputBoolean(context, "IsEqual", false);
        OutputBoolean(context, "IsGreater", false);
        OutputBoolean(context, "IsLess", false);
        // All three booleans are false here, which no real comparison produces. "invalid" tells a
        // flow that reads only this output the same thing.
        context.SetOutput("Comparison", "invalid");
        return true;
    }
    // Only the sign of order counts. 1.0.0-alpha against 1.0.0 is negative, so "IsLess" is true
    // and "Comparison" is "less".
    const int order = CompareVersions(a, b);
    OutputBoolean(context, "IsEqual", order == 0);
    OutputBoolean(context, "IsGreater", order > 0);
    OutputBoolean(context, "IsLess", order < 0);
    context.SetOutput("Comparison", order == 0 ? "equal" : order > 0 ? "greater" : "less");
    return true;
}

bool SemverCheckRangeNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string versionText = context.GetInput("Version", "");
    const std::string rangeText = context.GetInput("Range", "");
    // Stays false unless both texts parse, so the failing branches below need only warn.
    bool matches = false;
    SemanticVersion version;
    SemverRange range;
    // The order of the tests decides what is reported: an empty input ends quietly before any
    // parsing, and if both texts are bad only the version is named. For 1.5.0 and ">=1.0.0 <2.0.0"
    // the last branch is reached; the comparisons give 1 and -1, both comparators hold, and the
    // result is true.
    if (versionText.empty() || rangeText.empty())
        matches = false;
    else if (!ParseSemanticVersion(versionText, version).Ok())
        Warn("Invalid version string: " + versionText);
    else if (!SemverRange::Parse(rangeText, range).Ok())
        Warn("Invalid range string: " + rangeText);
    else
        matches = range.IsSatisfiedBy(version);
    OutputBoolean(context, "Matches", matches);
    return true;
}
