#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"

// The one-operand "Math" nodes. The frame reads "Value" and writes "Result"; a value that does
// not read gives the type's fallback, without a log line. Each type supplies its defaults and how
// it turns the value text into the "Result" text.
class MathUnaryNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;
    bool Execute(const NodeExecutionContext& context) final;

protected:
    virtual const char* ValueDefault() const { return "0.0"; }
    virtual const char* Fallback() const = 0;
    // The "Result" text, or false when the value does not read.
    virtual bool Evaluate(const std::string& value, std::string& result) const = 0;

    // A result that has no 64-bit integer: warn and give "0".
    std::string IntegerOutOfRange(const std::string& value) const;
};

// A double in, a double out in the double text form.
class MathFunctionNodeType : public MathUnaryNodeType
{
public:
    using MathUnaryNodeType::MathUnaryNodeType;

protected:
    const char* Fallback() const override { return "0.0"; }
    bool Evaluate(const std::string& value, std::string& result) const final;
    virtual double Apply(double value) const = 0;
};

// A double in, rounded to a whole number and written in the integer text form.
class MathRoundingNodeType : public MathUnaryNodeType
{
public:
    using MathUnaryNodeType::MathUnaryNodeType;

protected:
    const char* Fallback() const override { return "0"; }
    bool Evaluate(const std::string& value, std::string& result) const final;
    virtual double Apply(double value) const = 0;
};

class MathAbsFloatNodeType : public BuiltinNode<MathAbsFloatNodeType, MathFunctionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    double Apply(double value) const override;
};

class MathAbsIntegerNodeType : public BuiltinNode<MathAbsIntegerNodeType, MathUnaryNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* ValueDefault() const override { return "0"; }
    const char* Fallback() const override { return "0"; }
    bool Evaluate(const std::string& value, std::string& result) const override;
};

class MathCeilNodeType : public BuiltinNode<MathCeilNodeType, MathRoundingNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    double Apply(double value) const override;
};

class MathFloorNodeType : public BuiltinNode<MathFloorNodeType, MathRoundingNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    double Apply(double value) const override;
};

class MathRoundNodeType : public BuiltinNode<MathRoundNodeType, MathRoundingNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    double Apply(double value) const override;
};

class MathExpNodeType : public BuiltinNode<MathExpNodeType, MathFunctionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* Fallback() const override { return "1.0"; }
    double Apply(double value) const override;
};

class MathLogNodeType : public BuiltinNode<MathLogNodeType, MathFunctionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* ValueDefault() const override { return "1.0"; }
    double Apply(double value) const override;
};

class MathLog10NodeType : public BuiltinNode<MathLog10NodeType, MathFunctionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* ValueDefault() const override { return "1.0"; }
    double Apply(double value) const override;
};

class MathSqrtNodeType : public BuiltinNode<MathSqrtNodeType, MathFunctionNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    double Apply(double value) const override;
};

// Rounds "Value" to "DecimalPlaces" places (0 to 15) and writes it in fixed notation.
class MathRoundFloatNodeType : public BuiltinNode<MathRoundFloatNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

// Rounds "Value" to a multiple of the property "RoundTo": 5, 10, 100 or 1000, anything else 10.
class MathRoundIntegerNodeType : public BuiltinNode<MathRoundIntegerNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};
