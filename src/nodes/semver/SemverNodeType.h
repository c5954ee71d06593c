#pragma once

#include <string>
#include <vector>

#include "engine/BuiltinNodeType.h"
#include "nodes/semver/SemanticVersion.h"

// Base of the semantic-version node types: pure data nodes without execution pins that never
// fail on bad data. A text that does not parse gives a warning and neutral outputs.
class SemverNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;

protected:
    // A semver type's definition from its type, name and pins: category "Semver", colour
    // 200, 150, 200, no execution pins.
    static NodeDefinition SemverDefinition(NodeDefinition definition);
    // "<TypeId>: <message>" at warn level in the flow log.
    void Warn(const std::string& message) const;
};

// The shape most of the family shares: read "Version", parse it exactly as read (nothing trimmed,
// no prefix letter), then either write the outputs from the version or warn
// "<TypeId>: Invalid version string: <text>" and write the neutral outputs.
class SemverVersionNodeType : public SemverNodeType
{
public:
    using SemverNodeType::SemverNodeType;

    bool Execute(const NodeExecutionContext& context) override;

protected:
    // Whether an empty "Version" warns like any text that does not parse, or quietly writes
    // the neutral outputs.
    virtual bool WarnsOnEmptyVersion() const { return true; }
    virtual void WriteNeutral(const NodeExecutionContext& context) const = 0;
    virtual void WriteFrom(const NodeExecutionContext& context, const SemanticVersion& version) const = 0;
};

// The three numbers of a version, for the nodes that raise or replace one of them.
enum class SemverNumber
{
    Major,
    Minor,
    Patch,
};

int32_t& NumberOf(SemanticVersion& version, SemverNumber which);
