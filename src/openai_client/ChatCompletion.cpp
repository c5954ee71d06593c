#include "openai_client/ChatCompletion.h"

#include "openai_client/RequestBody.h"
#include "openai_client/StreamErrorWatch.h"
#include "openai_client/netimpl/Request.h"

namespace aiclient
{
Response ChatCompletion::create(const std::string& model, Conversation& conversation, const Options& options) const&
{
    static constexpr const char* kLocation = "aiclient::ChatCompletion::create(...)";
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
    // A streamed reply that never got its end marker is not part of the conversation: the API
    // would refuse its marker (and its empty role).
    nlohmann::json& messages = body["messages"] = nlohmann::json::array();
    for (const nlohmann::json& message : document.at("messages"))
    {
        if (!message.is_object() || !message.contains("pending"))
            messages.push_back(message);
    }
    body["model"] = model;

    if (!options.stream)
        return SendJson(netimpl::HttpPost, "/chat/completions", body);

    const StreamCallback& receiver = options.stream;
    StreamErrorWatch watch(kLocation);
    netimpl::components::WriteCallback callback;
    callback.callback = [&receiver, &conversation, &watch](std::string chunk, int64_t userdata) {
        watch.Feed(chunk);
        return receiver(std::move(chunk), userdata, conversation);
    };
    // A transfer that fails takes back what its stream put into the conversation, so an
    // unfinished reply never stays behind to be sent with the next request.
    Conversation before = conversation;
    try
    {
        return SendJson(netimpl::HttpPost, "/chat/completions", body, std::move(callback));
    }
    catch (...)
    {
        conversation = std::move(before);
        throw;
    }
}

std::future<Response> ChatCompletion::create_async(const std::string& model, Conversation& conversation,
                                                   Options options) const&
{
    return Async(
        [this, model, &conversation, options = std::move(options)] { return create(model, conversation, options); });
}
} // namespace aiclient
