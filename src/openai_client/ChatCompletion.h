#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "openai_client/Conversation.h"
#include "openai_client/Endpoint.h"

namespace aiclient
{
// POST /chat/completions: the next message of a conversation. The conversation is only read;
// a stream callback receives the reply as it arrives (and the conversation, to feed it with
// AppendStreamData), and returns false to stop the transfer.
class AICLIENT_API ChatCompletion : public Endpoint
{
public:
    using StreamCallback = std::function<bool(std::string chunk, int64_t userdata, Conversation& conversation)>;

    using Endpoint::Endpoint;

    Response create(const std::string& model, Conversation& conversation,
                    const std::optional<std::string>& function_call = std::nullopt,
                    const std::optional<float>& temperature = std::nullopt,
                    const std::optional<float>& top_p = std::nullopt, const std::optional<uint16_t>& n = std::nullopt,
                    const std::optional<StreamCallback>& stream = std::nullopt,
                    const std::optional<std::vector<std::string>>& stop = std::nullopt,
                    const std::optional<uint16_t>& max_tokens = std::nullopt,
                    const std::optional<float>& presence_penalty = std::nullopt,
                    const std::optional<float>& frequency_penalty = std::nullopt,
                    const std::optional<std::unordered_map<std::string, int8_t>>& logit_bias = std::nullopt,
                    const std::optional<std::string>& user = std::nullopt) const&;

    // The conversation is used by reference: leave it alone, and alive, until the future is ready.
    std::future<Response> create_async(
        const std::string& model, Conversation& conversation,
        const std::optional<std::string>& function_call = std::nullopt,
        const std::optional<float>& temperature = std::nullopt, const std::optional<float>& top_p = std::nullopt,
        const std::optional<uint16_t>& n = std::nullopt, const std::optional<StreamCallback>& stream = std::nullopt,
        const std::optional<std::vector<std::string>>& stop = std::nullopt,
        const std::optional<uint16_t>& max_tokens = std::nullopt,
        const std::optional<float>& presence_penalty = std::nullopt,
        const std::optional<float>& frequency_penalty = std::nullopt,
        const std::optional<std::unordered_map<std::string, int8_t>>& logit_bias = std::nullopt,
        const std::optional<std::string>& user = std::nullopt) const&;
};
} // namespace aiclient
