#pragma once

#include <string>

#include "nodes/semver/SemverNodeType.h"

// Writes to "NewVersion" the version with one number raised by one and the numbers below it set
// to 0; the prerelease and build stay as they are (1.2.3-alpha becomes 1.2.4-alpha, not 1.2.3).
// A version that does not parse, or a number already at 2147483647, warns and writes the empty text.
class SemverIncrementNodeType : public SemverVersionNodeType
{
public:
    using SemverVersionNodeType::SemverVersionNodeType;

protected:
    static NodeDefinition DescribeIncrement(std::string type, std::string name);
    virtual SemverNumber Raised() const = 0;

private:
    void WriteNeutral(const NodeExecutionContext& context) const override;
    void WriteFrom(const NodeExecutionContext& context, const SemanticVersion& version) const override;
};

class SemverIncrementMajorNodeType : public BuiltinNode<SemverIncrementMajorNodeType, SemverIncrementNodeType>
{
public:
    static NodeDefinition Definition() { return DescribeIncrement("SemverIncrementMajor", "Increment Major"); }

protected:
    SemverNumber Raised() const override { return SemverNumber::Major; }
};

class SemverIncrementMinorNodeType : public BuiltinNode<SemverIncrementMinorNodeType, SemverIncrementNodeType>
{
public:
    static NodeDefinition Definition() { return DescribeIncrement("SemverIncrementMinor", "Increment Minor"); }

protected:
    SemverNumber Raised() const override { return SemverNumber::Minor; }
};

class SemverIncrementPatchNodeType : public BuiltinNode<SemverIncrementPatchNodeType, SemverIncrementNodeType>
{
public:
    static NodeDefinition Definition() { return DescribeIncrement("SemverIncrementPatch", "Increment Patch"); }

protected:
    SemverNumber Raised() const override { return SemverNumber::Patch; }
};
