#include "openai_client/ChatCompletion.h"

#include "openai_client/RequestBody.h"
#include "openai_client/netimpl/Request.h"

namespace aiclient
{
using requestbody::SetSamplingOptions;

Response ChatCompletion::create(const std::string& model, Conversation& conversation,
                                const std::optional<std::string>& function_call,
                                const std::optional<float>& temperature, const std::optional<float>& top_p,
                                const std::optional<uint16_t>& n, const std::optional<StreamCallback>& stream,
                                const std::optional<std::vector<std::string>>& stop,
                                const std::optional<uint16_t>& max_tokens, const std::optional<float>& presence_penalty,
                                const std::optional<float>& frequency_penalty,
                                const std::optional<std::unordered_map<std::string, int8_t>>& logit_bias,
                                const std::optional<std::string>& user) const&
{
    // Members go out in name order whatever order they are set in.
    nlohmann::json body = nlohmann::json::object();
    SetSamplingOptions(body, temperature, top_p, n, stream.has_value(), stop, max_tokens, presence_penalty,
                       frequency_penalty, logit_bias, user);
    if (function_call)
    {
        const bool mode = *function_call == "none" || *function_call == "auto";
        body["function_call"] = mode ? nlohmann::json(*function_call) : nlohmann::json{{"name", *function_call}};
    }
    // The function call the last reply asked for stays in the conversation; it is never sent.
    const nlohmann::json& document = conversation.GetJSON();
    if (conversation.HasFunctions())
        body["functions"] = conversation.GetFunctionsJSON().at("functions");
    body["messages"] = document.at("messages");
    body["model"] = model;

    netimpl::components::WriteCallback callback;
    if (stream)
    {
        const StreamCallback& receiver = *stream;
        callback.callback = [&receiver, &conversation](std::string chunk, int64_t userdata) {
            return receiver(std::move(chunk), userdata, conversation);
        };
    }
    return SendJson(netimpl::HttpPost, "/chat/completions", body, std::move(callback));
}

std::future<Response> ChatCompletion::create_async(
    const std::string& model, Conversation& conversation, const std::optional<std::string>& function_call,
    const std::optional<float>& temperature, const std::optional<float>& top_p, const std::optional<uint16_t>& n,
    const std::optional<StreamCallback>& stream, const std::optional<std::vector<std::string>>& stop,
    const std::optional<uint16_t>& max_tokens, const std::optional<float>& presence_penalty,
    const std::optional<float>& frequency_penalty,
    const std::optional<std::unordered_map<std::string, int8_t>>& logit_bias,
    const std::optional<std::string>& user) const&
{
    return Async([this, model, &conversation, function_call, temperature, top_p, n, stream, stop, max_tokens,
                  presence_penalty, frequency_penalty, logit_bias, user] {
        return create(model, conversation, function_call, temperature, top_p, n, stream, stop, max_tokens,
                      presence_penalty, frequency_penalty, logit_bias, user);
    });
}
} // namespace aiclient
