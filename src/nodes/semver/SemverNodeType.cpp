/*
 * Supplies what the version nodes share: the common definition fields, the warning format and the
 * path from input text to output. Execute parses the text and hands over to one of two writers
 * that the concrete node supplies.
 */
#include "nodes/semver/SemverNodeType.h"

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"

NodeDefinition SemverNodeType::SemverDefinition(NodeDefinition definition)
{
    definition.category = "Semver";
    definition.color = {200, 150, 200};
    return definition;
}

void SemverNodeType::Warn(const std::string& message) const
{
    Logger::Instance().LogFlow(LogLevelWarn, GetDefinition().type + ": " + message);
}

bool SemverVersionNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string text = context.GetInput("Version", "");
    SemanticVersion version;
    if (text.empty() && !WarnsOnEmptyVersion())
    {
        WriteNeutral(context);
        return true;
    }
    // An empty text that should warn also lands here, since the parser wants a digit first. The
    // record is not passed on after a failure.
    if (!ParseSemanticVersion(text, version).Ok())
    {
        Warn("Invalid version string: " + text);
        WriteNeutral(context);
        return true;
    }
    WriteFrom(context, version);
    return true;
}

int32_t& NumberOf(SemanticVersion& version, SemverNumber which)
{
    switch (which)
    {
    case SemverNumber::Major:
        return version.major;
    case SemverNumber::Minor:
        return version.minor;
    case SemverNumber::Patch:
        // Patch leaves the switch for the final return, so every path returns a reference into the
        // caller's version.
        break;
    }
    return version.patch;
}
