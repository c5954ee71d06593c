#pragma once

#include "engine/BuiltinNodeType.h"

// Whether a text is exactly one strict JSON value ("IsStringValidJson"); never fails on bad text.
class IsTextValidJsonNodeType : public BuiltinNode<IsTextValidJsonNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

// JSON text re-written in the indented form: four spaces per level, members in byte order.
class JsonToStringNodeType : public BuiltinNode<JsonToStringNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};
