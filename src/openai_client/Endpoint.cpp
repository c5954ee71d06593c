/*
 * Sends the requests of the endpoint groups and checks their input. Each Send method fetches the
 * current settings from the shared Authorization, moves the headers and proxy data into one
 * netimpl::Request call, and returns its Response. Paths are joined to the root as given, so an id
 * that goes into one should first pass through EncodePathSegment.
 */
#include "openai_client/Endpoint.h"

#include "openai_client/FileCheck.h"
#include "openai_client/OpenAIException.h"
#include "openai_client/netimpl/Request.h"

namespace aiclient
{
using namespace netimpl::components;

namespace
{
std::string WriteBody(const nlohmann::json& body)
{
    // Text that is not valid UTF-8 goes out with replacement characters instead of failing.
    return body.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The whole-request bound only when the caller set one; connecting and silence always bounded;
// the caller's cancel flag with them.
Timeout TimeoutOf(const Authorization::RequestSettings& settings)
{
    return Timeout{settings.max_timeout, settings.connect_timeout, settings.idle_timeout, settings.cancel_flag};
}
} // namespace

// The authorization is held by reference, so it must outlive the endpoint; settings changed on it
// later apply to later requests.
Endpoint::Endpoint(std::string root, Authorization& authorization) : root(std::move(root)), authorization(authorization)
{
}

Response Endpoint::SendJson(int method, const std::string& path, const nlohmann::json& body,
                            WriteCallback&& callback) const
{
    // A local value, so its parts can be moved out below. TimeoutOf reads only members that are
    // not moved, so the order in which the arguments are evaluated does not matter.
    Authorization::RequestSettings settings = authorization.GetRequestSettings();
    // The cast is unchecked: callers must pass the value of a netimpl::RequestMethod.
    const auto requestMethod = static_cast<netimpl::RequestMethod>(method);
    Body text(WriteBody(body));
    // The default argument carries no function, so calls that do not stream take the second form.
    if (callback.callback)
        return netimpl::Request(requestMethod, root, path, "application/json", std::move(settings.headers),
                                std::move(text), std::move(callback), std::move(settings.proxies),
                                std::move(settings.proxy_auth), TimeoutOf(settings),
                                ResponseLimit{settings.max_response_size});
    return netimpl::Request(requestMethod, root, path, "application/json", std::move(settings.headers), std::move(text),
                            std::move(settings.proxies), std::move(settings.proxy_auth), TimeoutOf(settings),
                            ResponseLimit{settings.max_response_size});
}

Response Endpoint::SendWithoutBody(int method, const std::string& path) const
{
    Authorization::RequestSettings settings = authorization.GetRequestSettings();
    return netimpl::Request(static_cast<netimpl::RequestMethod>(method), root, path, "application/json",
                            std::move(settings.headers), std::move(settings.proxies), std::move(settings.proxy_auth),
                            TimeoutOf(settings), ResponseLimit{settings.max_response_size});
}

// The method is fixed to POST, and the form is handed over to the request, so the caller should
// not use it again.
Response Endpoint::SendForm(const std::string& path, Multipart&& form) const
{
    Authorization::RequestSettings settings = authorization.GetRequestSettings();
    return netimpl::Request(netimpl::HttpPost, root, path, "multipart/form-data", std::move(settings.headers),
                            std::move(form), std::move(settings.proxies), std::move(settings.proxy_auth),
                            TimeoutOf(settings), ResponseLimit{settings.max_response_size});
}

// Works byte by byte: "a/b" becomes "a%2Fb", as "/" is 0x2F, with high half 2 and low half 15,
// "F". A percent sign is encoded too, so an id that is already encoded would be encoded twice:
// "%41" gives "%2541".
std::string Endpoint::EncodePathSegment(std::string_view id)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Dots count as plain below, so these two ids would pass unchanged and could be resolved as
    // steps within the path.
    if (id == "." || id == "..")
        return id == "." ? "%2E" : "%2E%2E";
    std::string encoded;
    encoded.reserve(id.size());
    for (const char c : id)
    {
        // Where char is signed, bytes from 0x80 up are negative, and the shift below would give a
        // negative index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain)
        {
            encoded += c;
            continue;
        }
        encoded += '%';
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 0x0F];
    }
    return encoded;
}

void Endpoint::CheckUploadFile(const std::filesystem::path& path, const char* location)
{
    // One error covers all three cases, so a caller cannot tell a missing file from an empty one.
    if (!IsNonEmptyRegularFile(path))
        throw exception::OpenAIException("File path provided is non-existent, is not a file, or is empty.",
                                         exception::E_FILEERROR, location);
}
} // namespace aiclient
