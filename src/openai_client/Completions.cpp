#include "openai_client/Completions.h"

#include "openai_client/RequestBody.h"
#include "openai_client/netimpl/Request.h"

namespace aiclient
{
using requestbody::SetIfGiven;
using requestbody::SetSamplingOptions;

Response Completions::create(const std::string& model, const std::optional<std::string>& prompt,
                             const std::optional<std::string>& suffix, const std::optional<uint16_t>& max_tokens,
                             const std::optional<float>& temperature, const std::optional<float>& top_p,
                             const std::optional<uint16_t>& n, const std::optional<StreamCallback>& stream,
                             const std::optional<uint8_t>& logprobs, const std::optional<bool>& echo,
                             const std::optional<std::vector<std::string>>& stop,
                             const std::optional<float>& presence_penalty,
                             const std::optional<float>& frequency_penalty, const std::optional<uint16_t>& best_of,
                             const std::optional<std::unordered_map<std::string, int8_t>>& logit_bias,
                             const std::optional<std::string>& user) const&
{
    // Members go out in name order whatever order they are set in.
    nlohmann::json body = nlohmann::json::object();
    SetSamplingOptions(body, temperature, top_p, n, stream.has_value(), stop, max_tokens, presence_penalty,
                       frequency_penalty, logit_bias, user);
    SetIfGiven(body, "best_of", best_of);
    SetIfGiven(body, "echo", echo);
    SetIfGiven(body, "logprobs", logprobs);
    body["model"] = model;
    SetIfGiven(body, "prompt", prompt);
    SetIfGiven(body, "suffix", suffix);

    netimpl::components::WriteCallback callback;
    if (stream)
        callback.callback = *stream;
    return SendJson(netimpl::HttpPost, "/completions", body, std::move(callback));
}

std::future<Response> Completions::create_async(
    const std::string& model, const std::optional<std::string>& prompt, const std::optional<std::string>& suffix,
    const std::optional<uint16_t>& max_tokens, const std::optional<float>& temperature,
    const std::optional<float>& top_p, const std::optional<uint16_t>& n, const std::optional<StreamCallback>& stream,
    const std::optional<uint8_t>& logprobs, const std::optional<bool>& echo,
    const std::optional<std::vector<std::string>>& stop, const std::optional<float>& presence_penalty,
    const std::optional<float>& frequency_penalty, const std::optional<uint16_t>& best_of,
    const std::optional<std::unordered_map<std::string, int8_t>>& logit_bias,
    const std::optional<std::string>& user) const&
{
    return Async([this, model, prompt, suffix, max_tokens, temperature, top_p, n, stream, logprobs, echo, stop,
                  presence_penalty, frequency_penalty, best_of, logit_bias, user] {
        return create(model, prompt, suffix, max_tokens, temperature, top_p, n, stream, logprobs, echo, stop,
                      presence_penalty, frequency_penalty, best_of, logit_bias, user);
    });
}
} // namespace aiclient
