/*
 * Composes new version texts, either by replacing one part of a given version or by joining five
 * separate inputs. The replacing nodes change a copy of the parsed version and turn it back into
 * text, while SemverToString starts from a default version and fills it in. In each case the text
 * is written only after its checks pass; otherwise the node warns and writes the empty text.
 */
#include "nodes/semver/SemverSetNodeTypes.h"

#include <exception>

#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"

// The "integer" type of "Value" describes the pin only. The input still arrives as text, and
// WriteFrom has to read and check it.
NodeDefinition SemverSetNumberNodeType::DescribeSetNumber(std::string type, std::string name)
{
    return SemverDefinition({.type = std::move(type),
                             .name = std::move(name),
                             .inputs = {{"Version", "string"}, {"Value", "integer"}},
                             .outputs = {{"NewVersion", "string"}}});
}

NodeDefinition SemverSetLabelNodeType::DescribeSetLabel(std::string type, std::string name)
{
    return SemverDefinition({.type = std::move(type),
                             .name = std::move(name),
                             .inputs = {{"Version", "string"}, {"Value", "string"}},
                             .outputs = {{"NewVersion", "string"}}});
}

NodeDefinition SemverToStringNodeType::Definition()
{
    return SemverDefinition({.type = "SemverToString",
                             .name = "To String",
                             .inputs = {{"Major", "integer"},
                                        {"Minor", "integer"},
                                        {"Patch", "integer"},
                                        {"Prerelease", "string"},
                                        {"Build", "string"}},
                             .outputs = {{"Version", "string"}}});
}

namespace
{
// The integer text rule of the composing nodes: leading white space, an optional sign directly
// before the digits, the longest run of digits (the rest ignored), within 32 bits; a negative
// number counts as 0.
bool ReadVersionNumber(const std::string& text, int32_t& number)
{
    if (!ReadCount(text, number))
        return false;
    // Clamping comes after a successful read, so "-5" becomes 0 and is accepted, while text
    // without a number is refused above.
    if (number < 0)
        number = 0;
    return true;
}
}

void SemverSetNumberNodeType::WriteNeutral(const NodeExecutionContext& context) const
{
    context.SetOutput("NewVersion", "");
}

void SemverSetNumberNodeType::WriteFrom(const NodeExecutionContext& context, const SemanticVersion& version) const
{
    const std::string value = context.GetInput("Value", "0");
    std::string composed;
    try
    {
        // Works on a copy because the parsed version is const. NumberOf gives access to the field
        // that Replaced() names, and the number is read straight into it: 1.2.3 with Minor and "7"
        // gives 1.7.3.
        SemanticVersion changed = version;
        if (ReadVersionNumber(value, NumberOf(changed, Replaced())))
            composed = changed.ToString();
    }
    catch (const std::exception&)
    {
        // An exception ends like an unreadable number: the empty text is the one failure mark
        // tested below.
        composed.clear();
    }
    if (composed.empty())
    {
        Warn("Invalid value: " + value);
        WriteNeutral(context);
        return;
    }
    context.SetOutput("NewVersion", composed);
}

void SemverSetLabelNodeType::WriteNeutral(const NodeExecutionContext& context) const
{
    context.SetOutput("NewVersion", "");
}

void SemverSetLabelNodeType::WriteFrom(const NodeExecutionContext& context, const SemanticVersion& version) const
{
    const std::string value = context.GetInput("Value", "");
    // Only the text field is replaced below. The copy's prereleaseIdentifiers still belong to the
    // old version, so do not pass it to CompareVersions.
    SemanticVersion changed = version;
    (Replaced() == Label::Prerelease ? changed.prerelease : changed.build) = value;
    const std::string composed = changed.ToString();
    // The value is not checked beforehand. "rc.1" on 1.2.3 gives the valid 1.2.3-rc.1, while
    // "rc..1" fails here because of its empty identifier.
    if (!IsValidSemver(composed))
    {
        Warn(std::string(Replaced() == Label::Prerelease ? "Invalid prerelease value: " : "Invalid build value: ") +
             value);
        WriteNeutral(context);
        return;
    }
    context.SetOutput("NewVersion", composed);
}

bool SemverToStringNodeType::Execute(const NodeExecutionContext& context)
{
    SemanticVersion version;
    std::string composed;
    try
    {
        // The numbers are read in order and the first bad one stops the chain, leaving composed
        // empty. The two labels are fetched only once all three numbers are good.
        if (ReadVersionNumber(context.GetInput("Major", "0"), version.major) &&
            ReadVersionNumber(context.GetInput("Minor", "0"), version.minor) &&
            ReadVersionNumber(context.GetInput("Patch", "0"), version.patch))
        {
            version.prerelease = context.GetInput("Prerelease", "");
            version.build = context.GetInput("Build", "");
            composed = version.ToString();
        }
    }
    catch (const std::exception&)
    {
        composed.clear();
    }
    if (composed.empty())
    {
        Warn("Invalid numeric values");
        context.SetOutput("Version", "");
        return true;
    }
    // The numbers are fine by now, so a failure here points to the labels, hence the different
    // warning. Both failures still return true with "Version" set to the empty text.
    if (!IsValidSemver(composed))
    {
        Warn("Invalid version components");
        context.SetOutput("Version", "");
        return true;
    }
    context.SetOutput("Version", composed);
    return true;
}
