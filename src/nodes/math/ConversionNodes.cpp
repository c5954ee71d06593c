/*
 * Converts a boolean or number held as text into another type's text. Each Convert reads the input
 * by the rule of its source type and writes it by the rule of its target type, so the output has
 * the target's usual form and is not a copy of the input. A false return means there is no usable
 * value, and output is then left untouched.
 */
#include "nodes/math/ConversionNodes.h"

#include "engine/NodeValues.h"

namespace
{
NodeDefinition DescribeConversion(const char* type, const char* name, const char* inputType, const char* outputType)
{
    return {.type = type,
            .name = name,
            .category = "Conversion",
            .inputs = {{"Input", inputType}},
            .outputs = {{"Output", outputType}},
            .color = {200, 200, 150}};
}
}

NodeDefinition BooleanToStringNodeType::Definition()
{
    return DescribeConversion("BooleanToString", "Boolean to String", "boolean", "string");
}

// Has no failure result of its own: whatever ParseBoolean makes of the text is written out as a
// boolean.
bool BooleanToStringNodeType::Convert(const std::string& input, std::string& output) const
{
    output = BooleanText(ParseBoolean(input));
    return true;
}

NodeDefinition FloatToIntegerNodeType::Definition()
{
    return DescribeConversion("FloatToInteger", "Float to Integer", "number", "integer");
}

// Fails in two cases: the text is not a number, or the number has no 64-bit integer form, as with
// 1e300.
bool FloatToIntegerNodeType::Convert(const std::string& input, std::string& output) const
{
    double value = 0.0;
    int64_t truncated = 0;
    if (!ReadDouble(input, value) || !DoubleToInteger(value, truncated))
        return false;
    output = IntegerText(truncated);
    return true;
}

NodeDefinition FloatToStringNodeType::Definition()
{
    return DescribeConversion("FloatToString", "Float to String", "number", "string");
}

bool FloatToStringNodeType::Convert(const std::string& input, std::string& output) const
{
    double value = 0.0;
    if (!ReadDouble(input, value))
        return false;
    output = DoubleText(value);
    return true;
}

NodeDefinition IntegerToFloatNodeType::Definition()
{
    return DescribeConversion("IntegerToFloat", "Integer to Float", "integer", "number");
}

bool IntegerToFloatNodeType::Convert(const std::string& input, std::string& output) const
{
    int64_t value = 0;
    if (!ReadInteger(input, value))
        return false;
    // A double holds integers exactly only up to 2^53, so larger ones may move to a neighbour:
    // 9007199254740993 becomes 9007199254740992.
    output = DoubleText(static_cast<double>(value));
    return true;
}

NodeDefinition IntegerToStringNodeType::Definition()
{
    return DescribeConversion("IntegerToString", "Integer to String", "integer", "string");
}

bool IntegerToStringNodeType::Convert(const std::string& input, std::string& output) const
{
    int64_t value = 0;
    if (!ReadInteger(input, value))
        return false;
    output = IntegerText(value);
    return true;
}
