#include "openai_client/Completions.h"

#include "openai_client/RequestBody.h"
#include "openai_client/netimpl/Request.h"

namespace aiclient
{
using requestbody::SetIfGiven;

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
    nlohmann::json body = nlohmann::json::object();
    SetIfGiven(body, "best_of", best_of);
    SetIfGiven(body, "echo", echo);
    SetIfGiven(body, "frequency_penalty", frequency_penalty);
    SetIfGiven(body, "logit_bias", logit_bias);
    SetIfGiven(body, "logprobs", logprobs);
    SetIfGiven(body, "max_tokens", max_tokens);
    body["model"] = model;
    SetIfGiven(body, "n", n);
    SetIfGiven(body, "presence_penalty", presence_penalty);
    SetIfGiven(body, "prompt", prompt);
    SetIfGiven(body, "stop", stop);
    if (stream)
        body["stream"] = true;
    SetIfGiven(body, "suffix", suffix);
    SetIfGiven(body, "temperature", temperature);
    SetIfGiven(body, "top_p", top_p);
    SetIfGiven(body, "user", user);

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
