#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "openai_client/Endpoint.h"

namespace aiclient
{
// POST /completions: a text completion, optionally streamed piece by piece to a callback that
// returns false to stop the transfer.
class AICLIENT_API Completions : public Endpoint
{
public:
    using StreamCallback = std::function<bool(std::string chunk, int64_t userdata)>;

    using Endpoint::Endpoint;

    Response create(const std::string& model, const std::optional<std::string>& prompt = std::nullopt,
                    const std::optional<std::string>& suffix = std::nullopt,
                    const std::optional<uint16_t>& max_tokens = std::nullopt,
                    const std::optional<float>& temperature = std::nullopt,
                    const std::optional<float>& top_p = std::nullopt, const std::optional<uint16_t>& n = std::nullopt,
                    const std::optional<StreamCallback>& stream = std::nullopt,
                    const std::optional<uint8_t>& logprobs = std::nullopt,
                    const std::optional<bool>& echo = std::nullopt,
                    const std::optional<std::vector<std::string>>& stop = std::nullopt,
                    const std::optional<float>& presence_penalty = std::nullopt,
                    const std::optional<float>& frequency_penalty = std::nullopt,
                    const std::optional<uint16_t>& best_of = std::nullopt,
                    const std::optional<std::unordered_map<std::string, int8_t>>& logit_bias = std::nullopt,
                    const std::optional<std::string>& user = std::nullopt) const&;

    std::future<Response> create_async(
        const std::string& model, const std::optional<std::string>& prompt = std::nullopt,
        const std::optional<std::string>& suffix = std::nullopt,
        const std::optional<uint16_t>& max_tokens = std::nullopt,
        const std::optional<float>& temperature = std::nullopt, const std::optional<float>& top_p = std::nullopt,
        const std::optional<uint16_t>& n = std::nullopt, const std::optional<StreamCallback>& stream = std::nullopt,
        const std::optional<uint8_t>& logprobs = std::nullopt, const std::optional<bool>& echo = std::nullopt,
        const std::optional<std::vector<std::string>>& stop = std::nullopt,
        const std::optional<float>& presence_penalty = std::nullopt,
        const std::optional<float>& frequency_penalty = std::nullopt,
        const std::optional<uint16_t>& best_of = std::nullopt,
        const std::optional<std::unordered_map<std::string, int8_t>>& logit_bias = std::nullopt,
        const std::optional<std::string>& user = std::nullopt) const&;
};
} // namespace aiclient
