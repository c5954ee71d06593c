/*
 * Raises one number of a parsed version and writes the result as text. The base class reads and
 * parses the input, then calls either the neutral writer or the raising one, and the subclass says
 * through Raised which number is meant.
 */
#include "nodes/semver/SemverIncrementNodeTypes.h"

#include "engine/NodeExecutionContext.h"

NodeDefinition SemverIncrementNodeType::DescribeIncrement(std::string type, std::string name)
{
    // These pin names must match the ones used by Execute and the two writers.
    return SemverDefinition({.type = std::move(type),
                             .name = std::move(name),
                             .inputs = {{"Version", "string"}},
                             .outputs = {{"NewVersion", "string"}}});
}

void SemverIncrementNodeType::WriteNeutral(const NodeExecutionContext& context) const
{
    context.SetOutput("NewVersion", "");
}

void SemverIncrementNodeType::WriteFrom(const NodeExecutionContext& context, const SemanticVersion& version) const
{
    SemanticVersion raised = version;
    int32_t& number = NumberOf(raised, Raised());
    // The next number would be one no version text may hold.
    if (number == kSemverNumberMax)
    {
        Warn("Version number cannot be raised past 2147483647: " + version.ToString());
        WriteNeutral(context);
        return;
    }
    ++number;
    // The enum's declaration order decides what is lower: raising Minor turns 1.2.3 into 1.3.0,
    // and raising Patch resets nothing.
    for (SemverNumber lower : {SemverNumber::Minor, SemverNumber::Patch})
    {
        if (lower > Raised())
            NumberOf(raised, lower) = 0;
    }
    context.SetOutput("NewVersion", raised.ToString());
}
