/*
 * Declares the nodes that read a single part out of a version text. The shared base fixes the pins
 * and writes the result, and each concrete node adds only its definition and the choice of
 * component. A new reader needs both of these, plus an entry in SemverNodeEntries.
 */
#pragma once

#include <string>

#include "nodes/semver/SemverNodeType.h"

// Reads one component of "Version" into "Value". A version that does not parse, the empty text
// included, warns and writes the neutral value: "0" for a number, the empty text for a label.
class SemverReaderNodeType : public SemverVersionNodeType
{
public:
    using SemverVersionNodeType::SemverVersionNodeType;

protected:
    // valueType also selects the neutral value: exactly "integer" leads to "0", so a numeric
    // reader must pass that spelling.
    static NodeDefinition DescribeReader(std::string type, std::string name, std::string valueType);
    // Returns the text to be written to "Value" unchanged. It is called from WriteFrom with the
    // version that method receives, so it needs no fallback of its own.
    virtual std::string Component(const SemanticVersion& version) const = 0;

private:
    void WriteNeutral(const NodeExecutionContext& context) const override;
    void WriteFrom(const NodeExecutionContext& context, const SemanticVersion& version) const override;
};

class SemverGetMajorNodeType : public BuiltinNode<SemverGetMajorNodeType, SemverReaderNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Component(const SemanticVersion& version) const override;
};

class SemverGetMinorNodeType : public BuiltinNode<SemverGetMinorNodeType, SemverReaderNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Component(const SemanticVersion& version) const override;
};

class SemverGetPatchNodeType : public BuiltinNode<SemverGetPatchNodeType, SemverReaderNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Component(const SemanticVersion& version) const override;
};

// Declares its output as "string", so its neutral value is the empty text, the same result as for
// a version without a prerelease.
class SemverGetPrereleaseNodeType : public BuiltinNode<SemverGetPrereleaseNodeType, SemverReaderNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Component(const SemanticVersion& version) const override;
};

class SemverGetBuildNodeType : public BuiltinNode<SemverGetBuildNodeType, SemverReaderNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Component(const SemanticVersion& version) const override;
};
