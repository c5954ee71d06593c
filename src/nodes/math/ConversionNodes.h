/*
 * Declares five conversion nodes that plug into the shared ConversionNodeType frame. Each one
 * supplies its pins, a default input text, a fallback text and the conversion itself; none of them
 * holds state or overrides Execute.
 */
#pragma once

#include <string>

#include "engine/ConversionNodeType.h"

// Booleans and numbers into other types and into text; one row each of the conversion table.

class BooleanToStringNodeType : public BuiltinNode<BooleanToStringNodeType, ConversionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    // The default is text that this type's own Convert can read; the same holds for the other
    // types below.
    const char* InputDefault() const override { return "false"; }
    const char* Fallback() const override { return "false"; }
    bool Convert(const std::string& input, std::string& output) const override;
};

class FloatToIntegerNodeType : public BuiltinNode<FloatToIntegerNodeType, ConversionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* InputDefault() const override { return "0.0"; }
    // Written in integer form to match the "integer" output pin, although the input default is a
    // decimal.
    const char* Fallback() const override { return "0"; }
    bool Convert(const std::string& input, std::string& output) const override;
};

class FloatToStringNodeType : public BuiltinNode<FloatToStringNodeType, ConversionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* InputDefault() const override { return "0.0"; }
    // A converted zero is written as "0", so "0.0" in the output points to the fallback and not to
    // a real zero.
    const char* Fallback() const override { return "0.0"; }
    bool Convert(const std::string& input, std::string& output) const override;
};

class IntegerToFloatNodeType : public BuiltinNode<IntegerToFloatNodeType, ConversionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* InputDefault() const override { return "0"; }
    // In decimal form because the output is a number, while the default above is in integer form
    // because ReadInteger has to read it.
    const char* Fallback() const override { return "0.0"; }
    bool Convert(const std::string& input, std::string& output) const override;
};

class IntegerToStringNodeType : public BuiltinNode<IntegerToStringNodeType, ConversionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* InputDefault() const override { return "0"; }
    const char* Fallback() const override { return "0"; }
    bool Convert(const std::string& input, std::string& output) const override;
};
