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

// The options the chat and text completions share (both options values name them alike), each
// only when given; "stream" goes out as true when the reply is streamed to a receiver.
template <class Options>
void SetSamplingOptions(nlohmann::json& body, const Options& options)
{
    SetIfGiven(body, "temperature", options.temperature);
    SetIfGiven(body, "top_p", options.top_p);
    SetIfGiven(body, "n", options.n);
    if (options.stream)
        body["stream"] = true;
    SetIfGiven(body, "stop", options.stop);
    SetIfGiven(body, "max_tokens", options.max_tokens);
    SetIfGiven(body, "presence_penalty", options.presence_penalty);
    SetIfGiven(body, "frequency_penalty", options.frequency_penalty);
    SetIfGiven(body, "logit_bias", options.logit_bias);
    SetIfGiven(body, "user", options.user);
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
