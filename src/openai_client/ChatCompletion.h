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
// Receives a streamed chat reply piece by piece, with the conversation to feed it to
// (AppendStreamData); returns false to stop the transfer.
using ChatStreamCallback = std::function<bool(std::string chunk, int64_t userdata, Conversation& conversation)>;

// The optional members of a chat-completion request, each sent only when set. Filled by name, in
// this order (C++20 designated initializers; every field starts empty):
//   client.chat_completion.create("gpt-4o", conversation, {.temperature = 0.7f, .max_tokens = 256});
struct ChatCompletionOptions
{
    // "none", "auto", or the name of the function the model must call.
    std::optional<std::string> function_call{};
    std::optional<float> temperature{};
    std::optional<float> top_p{};
    std::optional<uint16_t> n{};
    // When set, the reply is streamed to it ("stream": true) and the returned response has no body.
    ChatStreamCallback stream{};
    std::optional<std::vector<std::string>> stop{};
    std::optional<uint16_t> max_tokens{};
    std::optional<float> presence_penalty{};
    std::optional<float> frequency_penalty{};
    std::optional<std::unordered_map<std::string, int8_t>> logit_bias{};
    std::optional<std::string> user{};
};

// POST /chat/completions: the next message of a conversation. The conversation is only read;
// a stream callback receives the reply as it arrives (and the conversation, to feed it with
// AppendStreamData), and returns false to stop the transfer.
class AICLIENT_API ChatCompletion : public Endpoint
{
public:
    using StreamCallback = ChatStreamCallback;
    using Options = ChatCompletionOptions;

    using Endpoint::Endpoint;

    Response create(const std::string& model, Conversation& conversation, const Options& options = {}) const&;

    // The conversation is used by reference: leave it alone, and alive, until the future is ready.
    std::future<Response> create_async(const std::string& model, Conversation& conversation,
                                       Options options = {}) const&;
};
} // namespace aiclient
