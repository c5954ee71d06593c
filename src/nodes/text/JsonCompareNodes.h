#pragma once

#include <string>

#include "nodes/text/ComparisonNodeType.h"

// Whether "Value" is a JSON array, how many elements it has and whether one equals "CompareTo".
class ArrayCompareNodeType : public BuiltinNode<ArrayCompareNodeType, ComparisonNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::optional<bool> Compare(const std::string& mode, const std::string& value,
                                const std::string& compareTo) const override;
};

// Whether "Value" is a JSON object and has members.
class ObjectCompareNodeType : public BuiltinNode<ObjectCompareNodeType, ComparisonNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::optional<bool> Compare(const std::string& mode, const std::string& value,
                                const std::string& compareTo) const override;
};
