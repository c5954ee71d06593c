#pragma once

#include "engine/BuiltinNodeType.h"

// The String value node: a literal of its own (property "text") or the linked source's "Output".
class TextNodeType : public BuiltinNode<TextNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};
