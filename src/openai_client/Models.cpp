/*
 * Lists the models or looks one up through GET requests without a body, with asynchronous twins
 * that run the same calls in a task.
 */
#include "openai_client/Models.h"

#include "openai_client/netimpl/Request.h"

namespace aiclient
{
Response Models::list() const& { return SendWithoutBody(netimpl::HttpGet, "/models"); }

Response Models::retrieve(const std::string& model) const&
{
    return SendWithoutBody(netimpl::HttpGet, "/models/" + EncodePathSegment(model));
}

std::future<Response> Models::list_async() const&
{
    return Async([this] { return list(); });
}

std::future<Response> Models::retrieve_async(const std::string& model) const&
{
    // model is copied, but this object must outlive the task.
    return Async([this, model] { return retrieve(model); });
}
} // namespace aiclient
