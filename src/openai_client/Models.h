#pragma once

#include <future>
#include <string>

#include "openai_client/Endpoint.h"

namespace aiclient
{
// GET /models and /models/{id}.
class AICLIENT_API Models : public Endpoint
{
public:
    using Endpoint::Endpoint;

    Response list() const&;
    // The id is sent as one path segment, percent-encoded.
    Response retrieve(const std::string& model) const&;

    std::future<Response> list_async() const&;
    std::future<Response> retrieve_async(const std::string& model) const&;
};
} // namespace aiclient
