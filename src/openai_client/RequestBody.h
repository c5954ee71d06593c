#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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

// The options the chat and text completions share, each only when given; "stream" goes out as
// true when the reply is streamed to a receiver.
inline void SetSamplingOptions(nlohmann::json& body, const std::optional<float>& temperature,
                               const std::optional<float>& top_p, const std::optional<uint16_t>& n, bool stream,
                               const std::optional<std::vector<std::string>>& stop,
                               const std::optional<uint16_t>& max_tokens, const std::optional<float>& presence_penalty,
                               const std::optional<float>& frequency_penalty,
                               const std::optional<std::unordered_map<std::string, int8_t>>& logit_bias,
                               const std::optional<std::string>& user)
{
    SetIfGiven(body, "temperature", temperature);
    SetIfGiven(body, "top_p", top_p);
    SetIfGiven(body, "n", n);
    if (stream)
        body["stream"] = true;
    SetIfGiven(body, "stop", stop);
    SetIfGiven(body, "max_tokens", max_tokens);
    SetIfGiven(body, "presence_penalty", presence_penalty);
    SetIfGiven(body, "frequency_penalty", frequency_penalty);
    SetIfGiven(body, "logit_bias", logit_bias);
    SetIfGiven(body, "user", user);
}

// A number as a form field: six digits after the point, whatever the locale (0.7f gives 0.700000).
inline std::string FixedSix(float value)
{
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof(text), static_cast<double>(value), std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}
} // namespace aiclient::requestbody
