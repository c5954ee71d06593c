#pragma once

#include <cstdint>
#include <string>

#include "engine/BuiltinNodeType.h"

// The two-operand "Math" nodes. The frame reads both inputs (the first pin, then the second) and
// writes "Result"; an operand that does not read gives the fallback "0.0" ("0" for the integer
// rows), without a log line. Each type supplies its pins and its operation.
class MathBinaryNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;
    bool Execute(const NodeExecutionContext& context) final;

protected:
    virtual const char* SecondDefault() const { return "0.0"; }
    // The "Result" text for two operands read by the double reading rule.
    virtual std::string Compute(double a, double b) const = 0;
};

// The integer rows: operands read by the integer reading rule, defaults "0", fallback "0".
class MathBinaryIntegerNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;
    bool Execute(const NodeExecutionContext& context) final;

protected:
    virtual int64_t Compute(int64_t a, int64_t b) const = 0;
};

class MathAddNodeType : public BuiltinNode<MathAddNodeType, MathBinaryNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Compute(double a, double b) const override;
};

class MathSubNodeType : public BuiltinNode<MathSubNodeType, MathBinaryNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Compute(double a, double b) const override;
};

class MathMulNodeType : public BuiltinNode<MathMulNodeType, MathBinaryNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Compute(double a, double b) const override;
};

class MathDivNodeType : public BuiltinNode<MathDivNodeType, MathBinaryNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* SecondDefault() const override { return "1.0"; }
    std::string Compute(double a, double b) const override;
};

class MathModNodeType : public BuiltinNode<MathModNodeType, MathBinaryNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* SecondDefault() const override { return "1.0"; }
    std::string Compute(double a, double b) const override;
};

class MathFmodNodeType : public BuiltinNode<MathFmodNodeType, MathBinaryNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* SecondDefault() const override { return "1.0"; }
    std::string Compute(double a, double b) const override;
};

class MathPowNodeType : public BuiltinNode<MathPowNodeType, MathBinaryNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Compute(double a, double b) const override;
};

class MathHypotNodeType : public BuiltinNode<MathHypotNodeType, MathBinaryNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Compute(double a, double b) const override;
};

class MathMaxFloatNodeType : public BuiltinNode<MathMaxFloatNodeType, MathBinaryNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Compute(double a, double b) const override;
};

class MathMinFloatNodeType : public BuiltinNode<MathMinFloatNodeType, MathBinaryNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Compute(double a, double b) const override;
};

class MathMaxIntegerNodeType : public BuiltinNode<MathMaxIntegerNodeType, MathBinaryIntegerNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    int64_t Compute(int64_t a, int64_t b) const override;
};

class MathMinIntegerNodeType : public BuiltinNode<MathMinIntegerNodeType, MathBinaryIntegerNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    int64_t Compute(int64_t a, int64_t b) const override;
};
