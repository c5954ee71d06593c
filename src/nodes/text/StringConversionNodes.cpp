/*
 * Turns a text into a boolean, float or integer and writes it back in that type's text form. Each
 * Convert reads with one helper from NodeValues and formats with its counterpart, so the output is
 * the rewritten value and not the input text. DescribeConversion gives the three nodes the same
 * pins apart from the output type.
 */
#include "nodes/text/StringConversionNodes.h"

#include <cstdint>

#include "engine/NodeValues.h"

namespace
{
NodeDefinition DescribeConversion(const char* type, const char* name, const char* outputType)
{
    return {.type = type,
            .name = name,
            .category = "Conversion",
            .inputs = {{"Input", "string"}},
            .outputs = {{"Output", outputType}},
            .color = {200, 200, 150}};
}
}

NodeDefinition StringToBooleanNodeType::Definition()
{
    return DescribeConversion("StringToBoolean", "String to Boolean", "boolean");
}

bool StringToBooleanNodeType::Convert(const std::string& input, std::string& output) const
{
    // No input is refused here, unlike in the two number conversions below.
    output = BooleanText(ParseBoolean(input));
    return true;
}

NodeDefinition StringToFloatNodeType::Definition()
{
    return DescribeConversion("StringToFloat", "String to Float", "number");
}

bool StringToFloatNodeType::Convert(const std::string& input, std::string& output) const
{
    double value = 0.0;
    // Returns before output is touched, so a text that does not read leaves it as the caller had
    // it.
    if (!ReadDouble(input, value))
        return false;
    output = DoubleText(value);
    return true;
}

NodeDefinition StringToIntegerNodeType::Definition()
{
    return DescribeConversion("StringToInteger", "String to Integer", "integer");
}

bool StringToIntegerNodeType::Convert(const std::string& input, std::string& output) const
{
    int64_t value = 0;
    if (!ReadInteger(input, value))
        return false;
    output = IntegerText(value);
    return true;
}
