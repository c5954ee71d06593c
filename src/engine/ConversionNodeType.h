#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"

// The conversion nodes: read "Input" as one kind of value and write it to "Output" in the text
// form of another. A text that does not read never fails the node: it warns
// "<TypeId>: Invalid value '<text>', defaulting to <fallback>" and writes the fallback. Each type
// supplies its input default, its fallback and its conversion.
class ConversionNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;

    bool Execute(const NodeExecutionContext& context) final;

protected:
    virtual const char* InputDefault() const = 0;
    virtual const char* Fallback() const = 0;
    // The output text, or false when the input does not read (or its value does not fit the
    // output's type).
    virtual bool Convert(const std::string& input, std::string& output) const = 0;
};
