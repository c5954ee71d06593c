#pragma once

#include <charconv>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// How the endpoints write their parameters: a member or part only for a parameter that is set.
namespace aiclient::requestbody
{
template <class T>
void SetIfGiven(nlohmann::json& body, const char* key, const std::optional<T>& value)
{
    if (value)
        body[key] = *value;
}

// Single-precision values go out widened to double: 0.7f is written 0.699999988079071.
inline void SetIfGiven(nlohmann::json& body, const char* key, const std::optional<float>& value)
{
    if (value)
        body[key] = static_cast<double>(*value);
}

// A number as a form field: six digits after the point, whatever the locale (0.7f gives 0.700000).
inline std::string FixedSix(float value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), static_cast<double>(value), std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}
} // namespace aiclient::requestbody
