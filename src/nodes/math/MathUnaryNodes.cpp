/*
 * Runs the one-operand math nodes and the two configurable rounding nodes.
 * MathUnaryNodeType::Execute reads "Value" as text, calls the virtual Evaluate and writes either
 * its result or the type's fallback. Two intermediate types implement Evaluate around a plain
 * double function, Apply: one writes the double, the other turns it into a 64-bit integer.
 * MathRoundFloat and MathRoundInteger need a second setting, so they have their own Execute.
 * Unreadable input gives a fallback value, and Execute returns true all the same.
 */
#include "nodes/math/MathUnaryNodes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iomanip>
#include <locale>
#include <sstream>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "nodes/math/MathNodes.h"

namespace
{
// The value and result types are separate because ceil, floor and round take a number but deliver
// an integer.
NodeDefinition DescribeUnary(const char* type, const char* name, const char* valueType, const char* resultType)
{
    return {.type = type,
            .name = name,
            .category = "Math",
            .inputs = {{"Value", valueType}},
            .outputs = {{"Result", resultType}},
            .color = kMathColor};
}

// The number of decimal places: read as a count and clamped to 0..15; unreadable gives 0.
int32_t DecimalPlaces(const std::string& text)
{
    int32_t places = 0;
    if (!ReadCount(text, places))
        return 0;
    // The upper limit matches the roughly 15 significant decimal digits a double can hold, and
    // 10^15 is still exact as a double. A count of 20 becomes 15.
    return std::clamp(places, 0, 15);
}
}

// An Evaluate that returns false and one that throws are treated alike: both lead to Fallback().
bool MathUnaryNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string value = context.GetInput("Value", ValueDefault());
    std::string result;
    bool read = false;
    try
    {
        read = Evaluate(value, result);
    }
    catch (const std::exception&)
    {
        read = false;
    }
    // The text in result is used only after a successful Evaluate, so anything written before a
    // failure is dropped.
    context.SetOutput("Result", read ? result : std::string(Fallback()));
    return true;
}

// Logs the warning and supplies the replacement text. Callers store it as their result and still
// return true, so the "0" comes from here and not from Fallback().
std::string MathUnaryNodeType::IntegerOutOfRange(const std::string& value) const
{
    Logger::Instance().LogFlow(LogLevelWarn, GetDefinition().type + ": Result for '" + value +
                                                 "' does not fit a 64-bit integer, defaulting to 0");
    return "0";
}

// Only unreadable text counts as a failure. A mathematically undefined result, such as the root of
// -1, is a NaN that is formatted and delivered like other numbers.
bool MathFunctionNodeType::Evaluate(const std::string& value, std::string& result) const
{
    double number = 0.0;
    if (!ReadDouble(value, number))
        return false;
    result = DoubleText(Apply(number));
    return true;
}

bool MathRoundingNodeType::Evaluate(const std::string& value, std::string& result) const
{
    double number = 0.0;
    if (!ReadDouble(value, number))
        return false;
    int64_t whole = 0;
    // Apply works in doubles, so its whole result must still be checked against the 64-bit range.
    // Ceil of 2.3 gives 3.0 and then "3", while 1e300 is logged and becomes "0".
    result = DoubleToInteger(Apply(number), whole) ? IntegerText(whole) : IntegerOutOfRange(value);
    return true;
}

NodeDefinition MathAbsFloatNodeType::Definition()
{
    return DescribeUnary("MathAbsFloat", "Abs (Float)", "number", "number");
}
double MathAbsFloatNodeType::Apply(double value) const { return std::fabs(value); }

NodeDefinition MathAbsIntegerNodeType::Definition()
{
    return DescribeUnary("MathAbsInteger", "Abs (Integer)", "integer", "integer");
}

// The test for the smallest integer must come before the negation, because negating it overflows,
// which is undefined behaviour in C++. Other values are simply made positive: -5 gives "5".
bool MathAbsIntegerNodeType::Evaluate(const std::string& value, std::string& result) const
{
    int64_t number = 0;
    if (!ReadInteger(value, number))
        return false;
    // The smallest integer has no positive counterpart in 64 bits.
    result = number == INT64_MIN ? IntegerOutOfRange(value) : IntegerText(number < 0 ? -number : number);
    return true;
}

NodeDefinition MathCeilNodeType::Definition() { return DescribeUnary("MathCeil", "Ceil", "number", "integer"); }
// Rounds toward positive infinity, so -2.5 gives -2.
double MathCeilNodeType::Apply(double value) const { return std::ceil(value); }

NodeDefinition MathFloorNodeType::Definition() { return DescribeUnary("MathFloor", "Floor", "number", "integer"); }
// Rounds toward negative infinity, so -2.5 gives -3.
double MathFloorNodeType::Apply(double value) const { return std::floor(value); }

// Halves away from zero, on the exact value: 0.49999999999999994 gives 0.
NodeDefinition MathRoundNodeType::Definition() { return DescribeUnary("MathRound", "Round", "number", "integer"); }
double MathRoundNodeType::Apply(double value) const { return std::round(value); }

NodeDefinition MathExpNodeType::Definition() { return DescribeUnary("MathExp", "Exp", "number", "number"); }
// Overflows to infinity for values above about 709.78.
double MathExpNodeType::Apply(double value) const { return std::exp(value); }

NodeDefinition MathLogNodeType::Definition() { return DescribeUnary("MathLog", "Log (e)", "number", "number"); }
// Zero gives negative infinity and a negative value gives NaN; log10 below behaves the same way.
double MathLogNodeType::Apply(double value) const { return std::log(value); }

NodeDefinition MathLog10NodeType::Definition() { return DescribeUnary("MathLog10", "Log10", "number", "number"); }
double MathLog10NodeType::Apply(double value) const { return std::log10(value); }

NodeDefinition MathSqrtNodeType::Definition() { return DescribeUnary("MathSqrt", "Sqrt", "number", "number"); }
double MathSqrtNodeType::Apply(double value) const { return std::sqrt(value); }

NodeDefinition MathRoundFloatNodeType::Definition()
{
    return {.type = "MathRoundFloat",
            .name = "Round (Float)",
            .category = "Math",
            .inputs = {{"Value", "number"}, {"DecimalPlaces", "integer"}},
            .outputs = {{"Result", "number"}},
            .color = kMathColor};
}

bool MathRoundFloatNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string valueText = context.GetInput("Value", "0.0");
    const std::string placesText = context.GetInput("DecimalPlaces", "0");
    // A link that delivers the empty text leaves the decision to the node's own property.
    const int32_t places = DecimalPlaces(placesText.empty() ? OwnProperty(context, "DecimalPlaces") : placesText);
    try
    {
        double value = 0.0;
        if (ReadDouble(valueText, value))
        {
            const double factor = std::pow(10.0, places);
            const double scaled = value * factor;
            // A value so large that scaling overflows is already whole at every precision.
            const double rounded = std::isfinite(scaled) ? std::round(scaled) / factor : value;
            std::ostringstream out;
            // Without the classic locale, a global locale could write a decimal comma or group the
            // digits, and the text would no longer read as a number.
            out.imbue(std::locale::classic());
            out << std::fixed << std::setprecision(places) << rounded;
            // Fixed notation with the set precision keeps trailing zeros, so 2 with 2 places is
            // written "2.00".
            context.SetOutput("Result", out.str());
            return true;
        }
    }
    catch (const std::exception&)
    {
    }
    // The fallback has one decimal whatever number of places was asked for.
    context.SetOutput("Result", "0.0");
    return true;
}

NodeDefinition MathRoundIntegerNodeType::Definition()
{
    return DescribeUnary("MathRoundInteger", "Round to Multiple (Integer)", "integer", "integer");
}

// Divides by the multiple, rounds the quotient and multiplies back, with halves going away from
// zero. To the nearest 10, 14 gives 10, 15 gives 20 and -15 gives -20.
bool MathRoundIntegerNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string valueText = context.GetInput("Value", "0");
    // The multiple is a property of the node and not an input pin, so the definition lists only
    // "Value".
    const std::string multipleText = OwnProperty(context, "RoundTo", "10");
    try
    {
        int64_t value = 0;
        int64_t multiple = 0;
        if (ReadInteger(valueText, value) && ReadInteger(multipleText, multiple))
        {
            // Any other multiple is replaced by 10. This also keeps zero out of the division
            // below.
            if (multiple != 5 && multiple != 10 && multiple != 100 && multiple != 1000)
                multiple = 10;
            int64_t quotient = 0;
            // Rounding up near the limit can leave the range: 9223372036854775807 to the nearest
            // 1000 has the quotient 9223372036854776, and multiplying that by 1000 exceeds 64
            // bits. The built-in reports the overflow instead of letting it happen.
            int64_t product = 0;
            // The quotient always fits (|value| / 5 is far inside 64 bits); the product may not.
            if (DoubleToInteger(std::round(static_cast<double>(value) / static_cast<double>(multiple)), quotient) &&
                !__builtin_mul_overflow(quotient, multiple, &product))
            {
                context.SetOutput("Result", IntegerText(product));
            }
            else
            {
                Logger::Instance().LogFlow(LogLevelWarn, "MathRoundInteger: Result for '" + valueText +
                                                             "' does not fit a 64-bit integer, defaulting to 0");
                context.SetOutput("Result", "0");
            }
            return true;
        }
    }
    catch (const std::exception&)
    {
    }
    // Unreadable input ends here without a log line, whereas a result out of range is logged
    // above; both write "0".
    context.SetOutput("Result", "0");
    return true;
}
