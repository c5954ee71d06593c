#pragma once

#include <optional>
#include <string>

#include "openai_client/Response.h"
#include "openai_client/netimpl/Components.h"
#include "openai_client/netimpl/Session.h"

namespace aiclient::netimpl
{
enum RequestMethod : int
{
    HttpGet = 0,
    HttpPost = 1,
    HttpDelete = 2,
};

// One request on a Session of its own, by shape: the parameters after URL and headers. Each
// request function sets what its shape has, then runs the method and returns the judged Response.
template <RequestMethod Method>
Response Send(components::Url&& url, components::HeaderMap&& headers);
template <RequestMethod Method>
Response Send(Session& session, components::Url&& url, components::HeaderMap&& headers);
template <RequestMethod Method>
Response Send(components::Url&& url, components::HeaderMap&& headers, components::Body&& body,
              components::WriteCallback&& callback, components::Proxies&& proxies,
              components::ProxyAuthentication&& proxy_auth, components::Timeout&& timeout,
              components::ResponseLimit&& limit);
template <RequestMethod Method>
Response Send(components::Url&& url, components::HeaderMap&& headers, components::Proxies&& proxies,
              components::ProxyAuthentication&& proxy_auth, components::Timeout&& timeout,
              components::ResponseLimit&& limit);
template <RequestMethod Method>
Response Send(components::Url&& url, components::HeaderMap&& headers, components::Body&& body,
              components::Proxies&& proxies, components::ProxyAuthentication&& proxy_auth,
              components::Timeout&& timeout, components::ResponseLimit&& limit);
template <RequestMethod Method>
Response Send(components::Url&& url, components::HeaderMap&& headers, components::Multipart&& multipart,
              components::Proxies&& proxies, components::ProxyAuthentication&& proxy_auth,
              components::Timeout&& timeout, components::ResponseLimit&& limit);

// The request functions of every shape, by method.
template <class... Args>
Response Get(Args&&... args)
{
    return Send<HttpGet>(std::forward<Args>(args)...);
}
template <class... Args>
Response Post(Args&&... args)
{
    return Send<HttpPost>(std::forward<Args>(args)...);
}
template <class... Args>
Response Delete(Args&&... args)
{
    return Send<HttpDelete>(std::forward<Args>(args)...);
}

// The request dispatch: headers are the content type plus the extra headers (which never replace
// it), the URL is root + path as given, and the shape's request function for the method runs it.
Response Request(const RequestMethod& method, const std::string& root, const std::string& path,
                 const std::string& content_type, std::optional<components::HeaderMap> headers, components::Body&& body,
                 components::WriteCallback&& callback, components::Proxies&& proxies,
                 components::ProxyAuthentication&& proxy_auth, components::Timeout&& timeout,
                 components::ResponseLimit&& limit);
Response Request(const RequestMethod& method, const std::string& root, const std::string& path,
                 const std::string& content_type, std::optional<components::HeaderMap> headers,
                 components::Proxies&& proxies, components::ProxyAuthentication&& proxy_auth,
                 components::Timeout&& timeout, components::ResponseLimit&& limit);
Response Request(const RequestMethod& method, const std::string& root, const std::string& path,
                 const std::string& content_type, std::optional<components::HeaderMap> headers, components::Body&& body,
                 components::Proxies&& proxies, components::ProxyAuthentication&& proxy_auth,
                 components::Timeout&& timeout, components::ResponseLimit&& limit);
Response Request(const RequestMethod& method, const std::string& root, const std::string& path,
                 const std::string& content_type, std::optional<components::HeaderMap> headers,
                 components::Multipart&& multipart, components::Proxies&& proxies,
                 components::ProxyAuthentication&& proxy_auth, components::Timeout&& timeout,
                 components::ResponseLimit&& limit);

// "Content-Type" first, then each extra header whose name (in any letter case) is not yet there.
components::HeaderMap RequestHeaders(const std::string& content_type, std::optional<components::HeaderMap> extra);
} // namespace aiclient::netimpl
