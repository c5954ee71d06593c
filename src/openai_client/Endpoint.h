#pragma once

#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "openai_client/Authorization.h"
#include "openai_client/Export.h"
#include "openai_client/Response.h"
#include "openai_client/netimpl/Components.h"

namespace aiclient
{
// What every endpoint group shares: the API root its request URLs begin with and the credentials
// and transfer settings its requests send. Endpoints keep no state between calls, so one may
// serve several threads at once.
class AICLIENT_API Endpoint
{
public:
    Endpoint(std::string root, Authorization& authorization);

    std::string root;
    Authorization& authorization;

protected:
    // Requests under root + path, each with the content type, the authorization's headers,
    // proxies, time-out and reply cap; every error of the transport and the response check raises.
    Response SendJson(int method, const std::string& path, const nlohmann::json& body,
                      netimpl::components::WriteCallback&& callback = {}) const;
    Response SendWithoutBody(int method, const std::string& path) const;
    Response SendForm(const std::string& path, netimpl::components::Multipart&& form) const;

    // One path segment: bytes other than letters, digits and "-._~" become %XX, and "." or ".."
    // alone are encoded too, so an id can never reach another API path.
    static std::string EncodePathSegment(std::string_view id);

    // A file to upload must be an existing, non-empty regular file; otherwise OpenAIException
    // (E_FILEERROR) names the method at location.
    static void CheckUploadFile(const std::filesystem::path& path, const char* location);

    // Starts the call at once on a thread of its own; the future yields its result or exception.
    template <class Call>
    static auto Async(Call&& call)
    {
        return std::async(std::launch::async, std::forward<Call>(call));
    }
};
} // namespace aiclient
