/*
 * Turns node texts into numbers, booleans and JSON and back, with the same shape throughout: a
 * reader returns false on failure and writes its result argument only once the checks have passed.
 * ReadCount narrows what ReadInteger accepts, and the writers return new strings. No state of its
 * own is kept between calls.
 */
#include "engine/NodeValues.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/JsonNesting.h"

bool IsExactTrue(std::string_view text) { return text == "true" || text == "1" || text == "True"; }

bool ReadDouble(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success; a leftover ERANGE would
    // make plain "0" or "inf" fail the test below.
    errno = 0;
    const double read = std::strtod(begin, &end);
    if (end == begin)
        return false;
    // The C library reports a subnormal result as a range error too; only overflow and a value
    // lost to zero fail.
    if (errno == ERANGE && (read == 0.0 || read == HUGE_VAL || read == -HUGE_VAL))
        return false;
    value = read;
    return true;
}

bool ReadInteger(const std::string& text, int64_t& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long read = std::strtoll(begin, &end, 10);
    // An overflowing text still yields a clamped limit value, so only errno tells it from a real
    // one.
    if (end == begin || errno == ERANGE)
        return false;
    value = read;
    return true;
}

bool ReadCount(const std::string& text, int32_t& value)
{
    int64_t wide = 0;
    // The 64-bit read comes first so that 3000000000 is seen as too large instead of wrapping in
    // the cast.
    if (!ReadInteger(text, wide) || wide < INT32_MIN || wide > INT32_MAX)
        return false;
    value = static_cast<int32_t>(wide);
    return true;
}

std::string BooleanText(bool value) { return value ? "true" : "false"; }

std::string DoubleText(double value)
{
    std::ostringstream out;
    // Keeps the decimal point a "." without digit grouping, whatever the global locale is.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::string IntegerText(int64_t value) { return std::to_string(value); }

std::string CompactJson(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool ParseJsonText(std::string_view text, nlohmann::json& value, std::string& error)
{
    try
    {
        value = ParseJsonWithinNesting(text);
        return true;
    }
    catch (const std::exception& exception)
    {
        // The library's parse and range errors, or the nesting refusal.
        error = exception.what();
        return false;
    }
}

bool IsTrueOrOne(std::string_view text) { return text == "true" || text == "1"; }

bool DoubleToInteger(double value, int64_t& result)
{
    // -2^63 and 2^63 are exact doubles; every double strictly between them truncates into range.
    constexpr double kLimit = 9223372036854775808.0;
    // The bounds differ because -2^63 fits in 64 bits and 2^63 is one too many. Within them 2.9
    // gives 2 and -2.9 gives -2.
    if (!std::isfinite(value) || value >= kLimit || value < -kLimit)
        return false;
    result = static_cast<int64_t>(std::trunc(value));
    return true;
}
