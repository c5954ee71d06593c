#pragma once

#include "nodes/semver/SemverNodeType.h"

// Takes a version apart into all its components; an empty "Version" writes the neutral outputs
// without a warning.
class SemverParseNodeType : public BuiltinNode<SemverParseNodeType, SemverVersionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool WarnsOnEmptyVersion() const override { return false; }
    void WriteNeutral(const NodeExecutionContext& context) const override;
    void WriteFrom(const NodeExecutionContext& context, const SemanticVersion& version) const override;
};

// "IsValid" tells whether "Version" is exactly one semantic version; it never warns.
class SemverValidateNodeType : public BuiltinNode<SemverValidateNodeType, SemverNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

// Orders "Version1" against "Version2" by precedence; build metadata takes no part.
class SemverCompareNodeType : public BuiltinNode<SemverCompareNodeType, SemverNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

// Whether "Version" satisfies "Range" (plain comparators, "||", the prerelease rule). Either input
// empty gives "false" quietly; an invalid version or range gives "false" with a warning.
class SemverCheckRangeNodeType : public BuiltinNode<SemverCheckRangeNodeType, SemverNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};
