#pragma once

#include "nodes/text/ComparisonNodeType.h"

// Compares texts byte for byte: emptiness, equality, containment, prefixes, suffixes and regular
// expressions (ECMAScript grammar, "^" and "$" at every line).
class StringCompareNodeType : public BuiltinNode<StringCompareNodeType, ComparisonNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::optional<bool> Compare(const std::string& mode, const std::string& value,
                                const std::string& compareTo) const override;
};
