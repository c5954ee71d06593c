#include "engine/NodeValues.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/JsonNesting.h"
#include "core/TextCase.h"

bool ParseBoolean(std::string_view text)
{
    const std::string lower = ToLowerAscii(text);
    return lower == "true" || lower == "1" || lower == "yes";
}

bool IsExactTrue(std::string_view text)
{
    return text == "true" || text == "1" || text == "True";
}

bool ReadDouble(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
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
    if (end == begin || errno == ERANGE)
        return false;
    value = read;
    return true;
}

bool ReadCount(const std::string& text, int32_t& value)
{
    int64_t wide = 0;
    if (!ReadInteger(text, wide) || wide < INT32_MIN || wide > INT32_MAX)
        return false;
    value = static_cast<int32_t>(wide);
    return true;
}

std::string BooleanText(bool value)
{
    return value ? "true" : "false";
}

std::string DoubleText(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::string IntegerText(int64_t value)
{
    return std::to_string(value);
}

std::string CompactJson(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool ParseJsonText(std::string_view text, nlohmann::json& value, std::string& error)
{
    if (!JsonNestingWithin(text))
    {
        error = "JSON nested deeper than " + std::to_string(kMaxJsonNesting) + " levels";
        return false;
    }
    try
    {
        value = nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);
        return true;
    }
    catch (const nlohmann::json::exception& exception)
    {
        error = exception.what();
        return false;
    }
}

std::string_view Utf8Prefix(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // The first byte left out is a continuation byte when the cut falls inside a sequence: the
    // whole sequence goes then.
    size_t end = maxBytes;
    for (int steps = 0; end > 0 && steps < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++steps)
        --end;
    return text.substr(0, end);
}

bool IsTrueOrOne(std::string_view text)
{
    return text == "true" || text == "1";
}

bool IsValidUtf8(std::string_view text)
{
    size_t i = 0;
    const size_t size = text.size();
    while (i < size)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // beyond U+10FFFF
        }
        else
            return false;
        if (size - i < length)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

bool DoubleToInteger(double value, int64_t& result)
{
    // -2^63 and 2^63 are exact doubles; every double strictly between them truncates into range.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(value) || value >= kLimit || value < -kLimit)
        return false;
    result = static_cast<int64_t>(std::trunc(value));
    return true;
}
