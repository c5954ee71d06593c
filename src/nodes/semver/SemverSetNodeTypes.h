#pragma once

#include <string>

#include "nodes/semver/SemverNodeType.h"

// Replaces one number of "Version" with "Value" (an integer text; a negative value counts as 0)
// and keeps everything else, the lower numbers included. A bad version or value warns and writes
// the empty text; with both bad only the version is reported.
class SemverSetNumberNodeType : public SemverVersionNodeType
{
public:
    using SemverVersionNodeType::SemverVersionNodeType;

protected:
    static NodeDefinition DescribeSetNumber(std::string type, std::string name);
    virtual SemverNumber Replaced() const = 0;

private:
    void WriteNeutral(const NodeExecutionContext& context) const override;
    void WriteFrom(const NodeExecutionContext& context, const SemanticVersion& version) const override;
};

class SemverSetMajorNodeType : public BuiltinNode<SemverSetMajorNodeType, SemverSetNumberNodeType>
{
public:
    static NodeDefinition Definition() { return DescribeSetNumber("SemverSetMajor", "Set Major"); }

protected:
    SemverNumber Replaced() const override { return SemverNumber::Major; }
};

class SemverSetMinorNodeType : public BuiltinNode<SemverSetMinorNodeType, SemverSetNumberNodeType>
{
public:
    static NodeDefinition Definition() { return DescribeSetNumber("SemverSetMinor", "Set Minor"); }

protected:
    SemverNumber Replaced() const override { return SemverNumber::Minor; }
};

class SemverSetPatchNodeType : public BuiltinNode<SemverSetPatchNodeType, SemverSetNumberNodeType>
{
public:
    static NodeDefinition Definition() { return DescribeSetNumber("SemverSetPatch", "Set Patch"); }

protected:
    SemverNumber Replaced() const override { return SemverNumber::Patch; }
};

// Replaces the prerelease or the build part of "Version" with "Value" as written; an empty value
// removes the part. Only the composed text is judged: when it is not a valid version the node
// warns "<TypeId>: Invalid <part> value: <Value>" and writes the empty text.
class SemverSetLabelNodeType : public SemverVersionNodeType
{
public:
    using SemverVersionNodeType::SemverVersionNodeType;

protected:
    enum class Label
    {
        Prerelease,
        Build,
    };

    static NodeDefinition DescribeSetLabel(std::string type, std::string name);
    virtual Label Replaced() const = 0;

private:
    void WriteNeutral(const NodeExecutionContext& context) const override;
    void WriteFrom(const NodeExecutionContext& context, const SemanticVersion& version) const override;
};

class SemverSetPrereleaseNodeType : public BuiltinNode<SemverSetPrereleaseNodeType, SemverSetLabelNodeType>
{
public:
    static NodeDefinition Definition() { return DescribeSetLabel("SemverSetPrerelease", "Set Prerelease"); }

protected:
    Label Replaced() const override { return Label::Prerelease; }
};

class SemverSetBuildNodeType : public BuiltinNode<SemverSetBuildNodeType, SemverSetLabelNodeType>
{
public:
    static NodeDefinition Definition() { return DescribeSetLabel("SemverSetBuild", "Set Build"); }

protected:
    Label Replaced() const override { return Label::Build; }
};

// Composes "Version" from three integer texts (negative ones as 0) and the prerelease and build
// texts; warns and writes the empty text when a number is not an integer or the result is not a
// valid version.
class SemverToStringNodeType : public BuiltinNode<SemverToStringNodeType, SemverNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};
