#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"

// Holds a boolean of its own or passes on a linked one, as "true" or "false".
class BooleanNodeType : public BuiltinNode<BooleanNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

// Float and Integer: a literal of their own (property "value") or the linked source's "Output",
// read by the type's reading rule and written in its text form. A text that does not read warns
// and gives the type's literal default.
class NumberValueNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;
    bool Execute(const NodeExecutionContext& context) final;

protected:
    // The value of a node with neither link nor "value", and the output after a warning.
    virtual const char* Default() const = 0;
    virtual bool Canonical(const std::string& text, std::string& output) const = 0;
};

class FloatNodeType : public BuiltinNode<FloatNodeType, NumberValueNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* Default() const override { return "0.0"; }
    bool Canonical(const std::string& text, std::string& output) const override;
};

class IntegerNodeType : public BuiltinNode<IntegerNodeType, NumberValueNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* Default() const override { return "0"; }
    bool Canonical(const std::string& text, std::string& output) const override;
};
