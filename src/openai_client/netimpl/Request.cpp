/*
 * Carries one HTTP request from its pieces to a Response. A Request overload joins the URL, merges
 * the headers and picks a Send instance from a table by method. Send then loads a Session in a
 * fixed order: URL and headers through Open, the payload if the shape has one, and the transfer
 * settings through Finish, which ends in Run and starts the transfer. Whatever a request needs
 * must therefore be set before Run. The shapes differ in what they send and in whether a callback
 * receives the reply.
 */
#include "openai_client/netimpl/Request.h"

#include <utility>

namespace aiclient::netimpl
{
using namespace components;

namespace
{
// Turns the compile-time method into the matching Session call. The last branch takes whatever is
// neither HttpGet nor HttpPost, so a new method would go out as a DELETE until it gets a branch of
// its own.
template <RequestMethod Method>
Response Run(Session& session)
{
    if constexpr (Method == HttpGet)
        return session.PrepareGet();
    else if constexpr (Method == HttpPost)
        return session.PreparePost();
    else
        return session.PrepareDelete();
}

// The start every request shares: its URL and headers.
void Open(Session& session, const Url& url, const HeaderMap& headers)
{
    session.SetUrl(url);
    session.SetHeader(headers);
}

// The end every request but the plain ones shares: the transfer settings, then the method.
template <RequestMethod Method>
Response Finish(Session& session, Proxies&& proxies, ProxyAuthentication&& proxy_auth, Timeout&& timeout,
                ResponseLimit&& limit)
{
    // These settings go in before Run, because the Prepare call in Run returns the finished
    // Response and later changes could not affect it.
    session.SetProxies(std::move(proxies));
    session.SetProxyAuth(std::move(proxy_auth));
    session.SetTimeout(timeout);
    session.SetResponseLimit(limit);
    return Run<Method>(session);
}

// A table per shape, indexed by RequestMethod; fixed before main runs.
template <class Function>
using MethodTable = const Function[3];

using PlainFunction = Response (*)(Url&&, HeaderMap&&);
using BodyCallbackFunction = Response (*)(Url&&, HeaderMap&&, Body&&, WriteCallback&&, Proxies&&, ProxyAuthentication&&,
                                          Timeout&&, ResponseLimit&&);
using NoBodyFunction = Response (*)(Url&&, HeaderMap&&, Proxies&&, ProxyAuthentication&&, Timeout&&, ResponseLimit&&);
using BodyFunction = Response (*)(Url&&, HeaderMap&&, Body&&, Proxies&&, ProxyAuthentication&&, Timeout&&,
                                  ResponseLimit&&);
using FormFunction = Response (*)(Url&&, HeaderMap&&, Multipart&&, Proxies&&, ProxyAuthentication&&, Timeout&&,
                                  ResponseLimit&&);

// The pointer type of each table selects the Send overload, so the same three names give a
// different shape in each row. Entries must stand in the order of the RequestMethod values,
// because Request indexes with the method directly: the entry for value 1 is the second. A new
// method needs an entry in all four tables, a larger MethodTable and an instantiation below.
constexpr MethodTable<BodyCallbackFunction> kBodyCallbackTable = {&Send<HttpGet>, &Send<HttpPost>, &Send<HttpDelete>};
constexpr MethodTable<NoBodyFunction> kNoBodyTable = {&Send<HttpGet>, &Send<HttpPost>, &Send<HttpDelete>};
constexpr MethodTable<BodyFunction> kBodyTable = {&Send<HttpGet>, &Send<HttpPost>, &Send<HttpDelete>};
constexpr MethodTable<FormFunction> kFormTable = {&Send<HttpGet>, &Send<HttpPost>, &Send<HttpDelete>};
} // namespace

// The plain shape skips Finish: no proxies, timeout or response limit are handed to the session,
// which keeps its own defaults.
template <RequestMethod Method>
Response Send(Url&& url, HeaderMap&& headers)
{
    Session session;
    Open(session, url, headers);
    return Run<Method>(session);
}

// Runs on the caller's session, which may have served an earlier request. The reset has to come
// before Open, so that it clears old settings and not the new URL and headers.
template <RequestMethod Method>
Response Send(Session& session, Url&& url, HeaderMap&& headers)
{
    session.Reset();
    Open(session, url, headers);
    return Run<Method>(session);
}

template <RequestMethod Method>
Response Send(Url&& url, HeaderMap&& headers, Body&& body, WriteCallback&& callback, Proxies&& proxies,
              ProxyAuthentication&& proxy_auth, Timeout&& timeout, ResponseLimit&& limit)
{
    Session session;
    Open(session, url, headers);
    // Body and callback are both in place before Finish, which does not return until the method
    // has run.
    session.SetBody(body);
    session.SetWriteCallback(std::move(callback));
    return Finish<Method>(session, std::move(proxies), std::move(proxy_auth), std::move(timeout), std::move(limit));
}

// The shape without a payload. Its parameter list differs from the next one only by the missing
// Body, and that is enough for the tables to tell them apart.
template <RequestMethod Method>
Response Send(Url&& url, HeaderMap&& headers, Proxies&& proxies, ProxyAuthentication&& proxy_auth, Timeout&& timeout,
              ResponseLimit&& limit)
{
    Session session;
    Open(session, url, headers);
    return Finish<Method>(session, std::move(proxies), std::move(proxy_auth), std::move(timeout), std::move(limit));
}

// Sends a body but sets no write callback, so the session has no caller's receiver for the reply.
template <RequestMethod Method>
Response Send(Url&& url, HeaderMap&& headers, Body&& body, Proxies&& proxies, ProxyAuthentication&& proxy_auth,
              Timeout&& timeout, ResponseLimit&& limit)
{
    Session session;
    Open(session, url, headers);
    session.SetBody(body);
    return Finish<Method>(session, std::move(proxies), std::move(proxy_auth), std::move(timeout), std::move(limit));
}

// A Part that announces a buffer holds just a pointer and a length. Moving or copying the
// Multipart does not copy those bytes, so their owner must keep them alive until Send returns.
template <RequestMethod Method>
Response Send(Url&& url, HeaderMap&& headers, Multipart&& multipart, Proxies&& proxies,
              ProxyAuthentication&& proxy_auth, Timeout&& timeout, ResponseLimit&& limit)
{
    Session session;
    Open(session, url, headers);
    session.SetMultipart(multipart);
    return Finish<Method>(session, std::move(proxies), std::move(proxy_auth), std::move(timeout), std::move(limit));
}

// Every shape for every method, for the request functions called from other files.
#define AICLIENT_INSTANTIATE_SEND(Method)                                                                              \
    template Response Send<Method>(Url&&, HeaderMap &&);                                                               \
    template Response Send<Method>(Session&, Url&&, HeaderMap &&);                                                     \
    template Response Send<Method>(Url&&, HeaderMap&&, Body&&, WriteCallback&&, Proxies&&, ProxyAuthentication&&,      \
                                   Timeout&&, ResponseLimit &&);                                                       \
    template Response Send<Method>(Url&&, HeaderMap&&, Proxies&&, ProxyAuthentication&&, Timeout&&, ResponseLimit &&); \
    template Response Send<Method>(Url&&, HeaderMap&&, Body&&, Proxies&&, ProxyAuthentication&&, Timeout&&,            \
                                   ResponseLimit &&);                                                                  \
    template Response Send<Method>(Url&&, HeaderMap&&, Multipart&&, Proxies&&, ProxyAuthentication&&, Timeout&&,       \
                                   ResponseLimit &&);
// The template bodies are defined in this file, so callers elsewhere can link only to the
// instances made here.
AICLIENT_INSTANTIATE_SEND(HttpGet)
AICLIENT_INSTANTIATE_SEND(HttpPost)
AICLIENT_INSTANTIATE_SEND(HttpDelete)
#undef AICLIENT_INSTANTIATE_SEND

HeaderMap RequestHeaders(const std::string& content_type, std::optional<HeaderMap> extra)
{
    // The content type goes in first, which gives it precedence. HeaderMap ignores case, so with
    // "application/json" here an extra "content-type: text/plain" is dropped, while a header under
    // another name is added. The optional was taken by value, so its entries can be moved from
    // freely.
    HeaderMap headers{{"Content-Type", content_type}};
    if (extra)
    {
        // insert keeps an entry already there, so the content type is never replaced.
        for (auto& entry : *extra)
            headers.insert(std::move(entry));
    }
    return headers;
}

Response Request(const RequestMethod& method, const std::string& root, const std::string& path,
                 const std::string& content_type, std::optional<HeaderMap> headers, Body&& body,
                 WriteCallback&& callback, Proxies&& proxies, ProxyAuthentication&& proxy_auth, Timeout&& timeout,
                 ResponseLimit&& limit)
{
    // Root and path are joined as they stand, with no slash added: "/v1/" and "files" give
    // "/v1/files", but "/v1" and "files" give "/v1files". The temporary Url and header map live
    // until the end of this full expression, so the references Send receives stay valid for the
    // whole transfer.
    return kBodyCallbackTable[method](Url(root + path), RequestHeaders(content_type, std::move(headers)),
                                      std::move(body), std::move(callback), std::move(proxies), std::move(proxy_auth),
                                      std::move(timeout), std::move(limit));
}

Response Request(const RequestMethod& method, const std::string& root, const std::string& path,
                 const std::string& content_type, std::optional<HeaderMap> headers, Proxies&& proxies,
                 ProxyAuthentication&& proxy_auth, Timeout&& timeout, ResponseLimit&& limit)
{
    // The Content-Type header is set here too, although no body goes with it.
    return kNoBodyTable[method](Url(root + path), RequestHeaders(content_type, std::move(headers)), std::move(proxies),
                                std::move(proxy_auth), std::move(timeout), std::move(limit));
}

Response Request(const RequestMethod& method, const std::string& root, const std::string& path,
                 const std::string& content_type, std::optional<HeaderMap> headers, Body&& body, Proxies&& proxies,
                 ProxyAuthentication&& proxy_auth, Timeout&& timeout, ResponseLimit&& limit)
{
    // An unset headers argument is fine in each overload: the request then starts from the content
    // type alone.
    return kBodyTable[method](Url(root + path), RequestHeaders(content_type, std::move(headers)), std::move(body),
                              std::move(proxies), std::move(proxy_auth), std::move(timeout), std::move(limit));
}

Response Request(const RequestMethod& method, const std::string& root, const std::string& path,
                 const std::string& content_type, std::optional<HeaderMap> headers, Multipart&& multipart,
                 Proxies&& proxies, ProxyAuthentication&& proxy_auth, Timeout&& timeout, ResponseLimit&& limit)
{
    // The form is moved through by reference and reaches the session in Send, where its parts are
    // read in place of a Body.
    return kFormTable[method](Url(root + path), RequestHeaders(content_type, std::move(headers)), std::move(multipart),
                              std::move(proxies), std::move(proxy_auth), std::move(timeout), std::move(limit));
}
} // namespace aiclient::netimpl
