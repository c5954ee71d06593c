/*
 * Builds the JSON body of a text completion from the options that are set and posts it, either for
 * a whole reply or with a callback that streams it. The async form runs the same create in a task.
 */
#include "openai_client/Completions.h"

#include "openai_client/RequestBody.h"
#include "openai_client/StreamErrorWatch.h"
#include "openai_client/netimpl/Request.h"

namespace aiclient
{
using requestbody::SetIfGiven;

Response Completions::create(const std::string& model, const Options& options) const&
{
    // Members go out in name order whatever order they are set in.
    nlohmann::json body = nlohmann::json::object();
    requestbody::SetSamplingOptions(body, options);
    SetIfGiven(body, "best_of", options.best_of);
    SetIfGiven(body, "echo", options.echo);
    SetIfGiven(body, "logprobs", options.logprobs);
    body["model"] = model;
    SetIfGiven(body, "prompt", options.prompt);
    SetIfGiven(body, "suffix", options.suffix);

    if (!options.stream)
        return SendJson(netimpl::HttpPost, "/completions", body);
    const StreamCallback& receiver = options.stream;
    StreamErrorWatch watch("aiclient::Completions::create(...)");
    netimpl::components::WriteCallback callback;
    // The watch reads the chunk first, since the receiver then takes it by move; the receiver's
    // result is handed back unchanged.
    callback.callback = [&receiver, &watch](std::string chunk, int64_t userdata) {
        watch.Feed(chunk);
        return receiver(std::move(chunk), userdata);
    };
    return SendJson(netimpl::HttpPost, "/completions", body, std::move(callback));
}

std::future<Response> Completions::create_async(const std::string& model, Options options) const&
{
    // The task owns its copy of the options, including the stream callback, but only points to
    // this object, which must outlive it.
    return Async([this, model, options = std::move(options)] { return create(model, options); });
}
} // namespace aiclient
