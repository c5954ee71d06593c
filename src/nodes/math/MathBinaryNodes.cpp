/*
 * Runs the two-operand math nodes. The two Execute methods do the shared work: fetch both operands
 * as text, read them as doubles or 64-bit integers, pass them to the virtual Compute and write
 * "Result". The concrete types add only their pins and one expression. Unreadable operands and
 * exceptions end in the same fallback text, and Execute still returns true, so bad input does not
 * stop the flow.
 */
#include "nodes/math/MathBinaryNodes.h"

#include <cmath>
#include <exception>

#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "nodes/math/MathNodes.h"

namespace
{
// The order of the two names matters: the first becomes operand a and the second operand b in
// Compute.
NodeDefinition DescribeBinary(const char* type, const char* name, const char* first = "A", const char* second = "B")
{
    return {.type = type,
            .name = name,
            .category = "Math",
            .inputs = {{first, "number"}, {second, "number"}},
            .outputs = {{"Result", "number"}},
            .color = kMathColor};
}

// The pin names are fixed here because the integer Execute asks for "A" and "B" by name.
NodeDefinition DescribeBinaryInteger(const char* type, const char* name)
{
    return {.type = type,
            .name = name,
            .category = "Math",
            .inputs = {{"A", "integer"}, {"B", "integer"}},
            .outputs = {{"Result", "integer"}},
            .color = kMathColor};
}
}

bool MathBinaryNodeType::Execute(const NodeExecutionContext& context)
{
    // The pin names come from the type's own definition, so "Numerator" and "Denominator" work
    // without a separate Execute. A definition used with this frame must therefore have at least
    // two inputs.
    const NodeDefinition& definition = GetDefinition();
    const std::string first = context.GetInput(definition.inputs[0].name, "0.0");
    // The divisor types override SecondDefault with "1.0", so division without a given divisor
    // returns the dividend instead of the zero-divisor result.
    const std::string second = context.GetInput(definition.inputs[1].name, SecondDefault());
    try
    {
        double a = 0.0;
        double b = 0.0;
        if (ReadDouble(first, a) && ReadDouble(second, b))
        {
            context.SetOutput("Result", Compute(a, b));
            return true;
        }
    }
    catch (const std::exception&)
    {
    }
    // Reached when either operand does not read or when something above throws.
    context.SetOutput("Result", "0.0");
    return true;
}

bool MathBinaryIntegerNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string first = context.GetInput("A", "0");
    const std::string second = context.GetInput("B", "0");
    try
    {
        int64_t a = 0;
        int64_t b = 0;
        if (ReadInteger(first, a) && ReadInteger(second, b))
        {
            // Compute returns a number here and the frame formats it. The double version returns
            // text instead, which lets division choose the literal "0.0".
            context.SetOutput("Result", IntegerText(Compute(a, b)));
            return true;
        }
    }
    catch (const std::exception&)
    {
    }
    context.SetOutput("Result", "0");
    return true;
}

NodeDefinition MathAddNodeType::Definition() { return DescribeBinary("MathAdd", "Add"); }
// There is no range check: a sum too large for a double becomes infinity and is formatted as such.
std::string MathAddNodeType::Compute(double a, double b) const { return DoubleText(a + b); }

NodeDefinition MathSubNodeType::Definition() { return DescribeBinary("MathSub", "Subtract"); }
std::string MathSubNodeType::Compute(double a, double b) const { return DoubleText(a - b); }

NodeDefinition MathMulNodeType::Definition() { return DescribeBinary("MathMul", "Multiply"); }
std::string MathMulNodeType::Compute(double a, double b) const { return DoubleText(a * b); }

// A zero divisor (either sign) writes the literal "0.0", told apart from a computed zero "0".
NodeDefinition MathDivNodeType::Definition() { return DescribeBinary("MathDiv", "Divide"); }
std::string MathDivNodeType::Compute(double a, double b) const { return b == 0.0 ? "0.0" : DoubleText(a / b); }

// The remainder with the sign of the dividend (7 by -3 gives 1, -7 by 3 gives -1), exact.
NodeDefinition MathModNodeType::Definition() { return DescribeBinary("MathMod", "Modulo"); }
std::string MathModNodeType::Compute(double a, double b) const
{
    // Shares the zero guard of MathDiv, because fmod by zero would give NaN. With 5.5 and 2 the
    // result is 1.5.
    return b == 0.0 ? "0.0" : DoubleText(std::fmod(a, b));
}

// Unguarded: a zero denominator gives NaN.
NodeDefinition MathFmodNodeType::Definition() { return DescribeBinary("MathFmod", "Fmod", "Numerator", "Denominator"); }
std::string MathFmodNodeType::Compute(double a, double b) const { return DoubleText(std::fmod(a, b)); }

NodeDefinition MathPowNodeType::Definition() { return DescribeBinary("MathPow", "Pow", "Base", "Exponent"); }
// A negative base with a fractional exponent gives NaN, and any base to the power 0 gives 1, even
// 0 itself.
std::string MathPowNodeType::Compute(double a, double b) const { return DoubleText(std::pow(a, b)); }

NodeDefinition MathHypotNodeType::Definition() { return DescribeBinary("MathHypot", "Hypot"); }
// Gives 5 for 3 and 4. Unlike a hand-written root of a*a + b*b, hypot does not overflow midway:
// 1e200 and 1e200 give about 1.414e200.
std::string MathHypotNodeType::Compute(double a, double b) const { return DoubleText(std::hypot(a, b)); }

// Max and Min keep A on a tie and whenever the comparison is false (a NaN B gives A; -0 and 0
// give -0).
NodeDefinition MathMaxFloatNodeType::Definition() { return DescribeBinary("MathMaxFloat", "Max (Float)"); }
std::string MathMaxFloatNodeType::Compute(double a, double b) const { return DoubleText(a < b ? b : a); }

NodeDefinition MathMinFloatNodeType::Definition() { return DescribeBinary("MathMinFloat", "Min (Float)"); }
// The operands are swapped in the comparison, not just the sign, so that a tie still returns A.
std::string MathMinFloatNodeType::Compute(double a, double b) const { return DoubleText(b < a ? b : a); }

NodeDefinition MathMaxIntegerNodeType::Definition() { return DescribeBinaryInteger("MathMaxInteger", "Max (Integer)"); }
// Compared as integers throughout, so 9007199254740992 and 9007199254740993 stay distinct; as
// doubles they would be equal.
int64_t MathMaxIntegerNodeType::Compute(int64_t a, int64_t b) const { return a < b ? b : a; }

NodeDefinition MathMinIntegerNodeType::Definition() { return DescribeBinaryInteger("MathMinInteger", "Min (Integer)"); }
int64_t MathMinIntegerNodeType::Compute(int64_t a, int64_t b) const { return b < a ? b : a; }
