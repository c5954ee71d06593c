/*
 * Gives the five reader nodes their definitions and writes the one component each of them reads.
 * WriteFrom asks the concrete class for its Component and sends that text to "Value", while
 * WriteNeutral chooses a fallback by the declared type of the output. The definition and Component
 * of a class therefore have to agree on whether the value is a number or a text.
 */
#include "nodes/semver/SemverReaderNodeTypes.h"

#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"

NodeDefinition SemverGetMajorNodeType::Definition() { return DescribeReader("SemverGetMajor", "Get Major", "integer"); }
NodeDefinition SemverGetMinorNodeType::Definition() { return DescribeReader("SemverGetMinor", "Get Minor", "integer"); }
NodeDefinition SemverGetPatchNodeType::Definition() { return DescribeReader("SemverGetPatch", "Get Patch", "integer"); }
NodeDefinition SemverGetPrereleaseNodeType::Definition()
{
    return DescribeReader("SemverGetPrerelease", "Get Prerelease", "string");
}
NodeDefinition SemverGetBuildNodeType::Definition() { return DescribeReader("SemverGetBuild", "Get Build", "string"); }

std::string SemverGetMajorNodeType::Component(const SemanticVersion& version) const
{
    return IntegerText(version.major);
}
std::string SemverGetMinorNodeType::Component(const SemanticVersion& version) const
{
    return IntegerText(version.minor);
}
std::string SemverGetPatchNodeType::Component(const SemanticVersion& version) const
{
    return IntegerText(version.patch);
}
std::string SemverGetPrereleaseNodeType::Component(const SemanticVersion& version) const { return version.prerelease; }
std::string SemverGetBuildNodeType::Component(const SemanticVersion& version) const { return version.build; }

// Gives the readers the same pins, one "Version" input and one "Value" output, so that only the
// output's type differs. WriteFrom and WriteNeutral write to "Value" by name and depend on this.
NodeDefinition SemverReaderNodeType::DescribeReader(std::string type, std::string name, std::string valueType)
{
    return SemverDefinition({.type = std::move(type),
                             .name = std::move(name),
                             .inputs = {{"Version", "string"}},
                             .outputs = {{"Value", std::move(valueType)}}});
}

void SemverReaderNodeType::WriteNeutral(const NodeExecutionContext& context) const
{
    // Reads the type of the first output, which DescribeReader makes the only one. An "integer"
    // pin gets "0"; another type gets the empty text.
    context.SetOutput("Value", GetDefinition().outputs.at(0).type == "integer" ? "0" : "");
}

void SemverReaderNodeType::WriteFrom(const NodeExecutionContext& context, const SemanticVersion& version) const
{
    context.SetOutput("Value", Component(version));
}
