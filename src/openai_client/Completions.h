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
// Receives a streamed text completion piece by piece; returns false to stop the transfer.
using CompletionStreamCallback = std::function<bool(std::string chunk, int64_t userdata)>;

// The optional members of a text-completion request, each sent only when set. Filled by name, in
// this order (C++20 designated initializers; every field starts empty):
//   client.completions.create("gpt-3.5-turbo-instruct", {.prompt = "Say hi", .max_tokens = 16});
struct CompletionOptions
{
    std::optional<std::string> prompt{};
    std::optional<std::string> suffix{};
    std::optional<uint16_t> max_tokens{};
    std::optional<float> temperature{};
    std::optional<float> top_p{};
    std::optional<uint16_t> n{};
    // When set, the reply is streamed to it ("stream": true) and the returned response has no body.
    CompletionStreamCallback stream{};
    std::optional<uint8_t> logprobs{};
    std::optional<bool> echo{};
    std::optional<std::vector<std::string>> stop{};
    std::optional<float> presence_penalty{};
    std::optional<float> frequency_penalty{};
    std::optional<uint16_t> best_of{};
    std::optional<std::unordered_map<std::string, int8_t>> logit_bias{};
    std::optional<std::string> user{};
};

// POST /completions: a text completion, optionally streamed piece by piece to a callback that
// returns false to stop the transfer.
class AICLIENT_API Completions : public Endpoint
{
public:
    using StreamCallback = CompletionStreamCallback;
    using Options = CompletionOptions;

    using Endpoint::Endpoint;

    Response create(const std::string& model, const Options& options = {}) const&;
    std::future<Response> create_async(const std::string& model, Options options = {}) const&;
};
} // namespace aiclient
