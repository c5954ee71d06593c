/*
 * Declares three conversion nodes that share a base and differ in their definition, fallback text
 * and Convert. Convert reports through its return value whether the text could be read, and passes
 * the result through its output parameter.
 */
#pragma once

#include <string>

#include "engine/ConversionNodeType.h"

// Texts read as values and written in the value's text form; one row each of the table.

class StringToBooleanNodeType : public BuiltinNode<StringToBooleanNodeType, ConversionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* InputDefault() const override { return ""; }
    const char* Fallback() const override { return "false"; }
    // Returns true for every input, because the boolean reading yields a value for any text.
    bool Convert(const std::string& input, std::string& output) const override;
};

class StringToFloatNodeType : public BuiltinNode<StringToFloatNodeType, ConversionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* InputDefault() const override { return ""; }
    const char* Fallback() const override { return "0.0"; }
    // On false, output has not been written, so its content must not be taken as a result.
    bool Convert(const std::string& input, std::string& output) const override;
};

class StringToIntegerNodeType : public BuiltinNode<StringToIntegerNodeType, ConversionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* InputDefault() const override { return ""; }
    const char* Fallback() const override { return "0"; }
    bool Convert(const std::string& input, std::string& output) const override;
};
