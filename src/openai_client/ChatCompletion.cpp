#include "openai_client/ChatCompletion.h"

#include "openai_client/RequestBody.h"
#include "openai_client/netimpl/Request.h"

namespace aiclient
{
Response ChatCompletion::create(const std::string& model, Conversation& conversation, const Options& options) const&
{
    // Members go out in name order whatever order they are set in.
    nlohmann::json body = nlohmann::json::object();
    requestbody::SetSamplingOptions(body, options);
    if (options.function_call)
    {
        const std::string& call = *options.function_call;
        const bool mode = call == "none" || call == "auto";
        body["function_call"] = mode ? nlohmann::json(call) : nlohmann::json{{"name", call}};
    }
    // The function call the last reply asked for stays in the conversation; it is never sent.
    const nlohmann::json& document = conversation.GetJSON();
    if (conversation.HasFunctions())
        body["functions"] = conversation.GetFunctionsJSON().at("functions");
    body["messages"] = document.at("messages");
    body["model"] = model;

    netimpl::components::WriteCallback callback;
    if (options.stream)
    {
        const StreamCallback& receiver = options.stream;
        callback.callback = [&receiver, &conversation](std::string chunk, int64_t userdata) {
            return receiver(std::move(chunk), userdata, conversation);
        };
    }
    return SendJson(netimpl::HttpPost, "/chat/completions", body, std::move(callback));
}

std::future<Response> ChatCompletion::create_async(const std::string& model, Conversation& conversation,
                                                   Options options) const&
{
    return Async(
        [this, model, &conversation, options = std::move(options)] { return create(model, conversation, options); });
}
} // namespace aiclient
