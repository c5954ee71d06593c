#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "openai_client/Response.h"
#include "openai_client/netimpl/Components.h"
#include "openai_client/netimpl/CurlHolder.h"

namespace aiclient::netimpl
{
// The result codes of one step's libcurl calls, in call order; only the first failure counts.
class CurlCodes
{
public:
    CurlCodes() = default;
    CurlCodes(std::initializer_list<CURLcode> codes)
    {
        for (CURLcode code : codes)
            push_back(code);
    }
    void push_back(CURLcode code)
    {
        if (first == CURLE_OK)
            first = code;
    }

    CURLcode first = CURLE_OK;
};

// One HTTP request over a libcurl easy handle: configured by the Set operations (each at most
// once), carried out by one Prepare operation, which returns the judged Response. Every failed
// libcurl call raises OpenAIException (E_CURLERROR) naming the step.
class Session : public CurlHolder
{
public:
    // Receives a download's body piece by piece; raising stops the transfer and reaches the caller.
    using DownloadSink = std::function<void(std::string_view data)>;

    Session();
    ~Session() override;

    void SetUrl(const components::Url& url);
    void SetHeader(const components::HeaderMap& headers);
    void SetBody(const components::Body& body);
    void SetMultipart(const components::Multipart& multipart);
    void SetWriteCallback(components::WriteCallback&& callback);
    void SetProxies(components::Proxies&& proxies);
    void SetProxyAuth(components::ProxyAuthentication&& proxy_auth);
    void SetTimeout(const components::Timeout& timeout);
    // Caps the collected, streamed or downloaded body; 0 leaves it unbounded.
    void SetResponseLimit(const components::ResponseLimit& limit);

    Response PrepareGet();
    Response PreparePost();
    Response PrepareDelete();
    Response PrepareDownload(DownloadSink sink);

    void Reset();

private:
    // One option of a method variant: a number, or a text (null for none).
    struct MethodOption
    {
        MethodOption(CURLoption option, long number) : option(option), number(number) {}
        MethodOption(CURLoption option, const char* text) : option(option), text(text), isText(true) {}
        CURLoption option;
        long number = 0;
        const char* text = nullptr;
        bool isText = false;
    };

    void Prepare();
    // The variant's options, then the common options, the transfer and the judged response of
    // GET, POST and DELETE.
    Response Transfer(std::initializer_list<MethodOption> options, const char* location);
    void PrepareDownloadInternal();
    // The request's URL and the proxy (with its credentials) chosen for it.
    void SetTargetOptions(CurlCodes& codes);
    // Peers are verified against the system's certificate authorities (or SSL_CERT_FILE's).
    void SetTrustOptions(CurlCodes& codes);
    // Status lines are read from the received headers.
    void SetHeaderCollection(CurlCodes& codes);
    void Perform();
    Response BuildResponseObject();
    void ParseResponseHeader(std::string_view line);
    void CompleteDownload();
    void ReleaseLists();
    // Where the server echoed a credential of this request in its error text, the text hides it.
    std::string Redact(std::string text) const;
    // A proxy's user name and password, when its URL holds them ("http://user:pass@host").
    void AddProxyUrlSecrets(const std::string& proxyUrl);
    // The same error with its message redacted; other exceptions unchanged.
    [[noreturn]] void RethrowRedacted(std::exception_ptr error) const;
    // Whether the status of the answer being received is a success: an error's body is collected
    // for the response check instead of going to the caller's receiver.
    bool ReceivingSuccess() const { return m_StatusCode == 0 || (m_StatusCode >= 200 && m_StatusCode <= 299); }

    static size_t PassToCallback(char* data, size_t size, size_t count, void* session);
    static size_t PassToSink(char* data, size_t size, size_t count, void* session);
    // What both write callbacks do with a received piece; deliver hands a good body on.
    size_t Receive(std::string_view piece, const std::function<bool(std::string_view)>& deliver);
    static size_t CollectHeader(char* data, size_t size, size_t count, void* session);
    // Ends the transfer once no byte has moved for the idle time-out, or once it is cancelled.
    static int WatchProgress(void* session, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                             curl_off_t uploaded);
    bool TakeWithinLimit(size_t bytes);

    // From the last status line of the received headers; the rest of the answer is read from
    // libcurl when the response is built.
    std::string status_line;
    std::string reason;
    int32_t m_StatusCode = 0;
    std::string m_ContentType;
    std::optional<std::chrono::milliseconds> m_RetryAfter;
    // The idle time-out: the longest time without a byte moving either way (0: none).
    int64_t m_IdleMilliseconds = 0;
    std::chrono::steady_clock::time_point m_LastActivity;
    curl_off_t m_LastBytes = -1;
    bool m_IdleExpired = false;
    // Set by another thread to end the transfer; read by the progress function.
    std::shared_ptr<const std::atomic<bool>> m_Cancel;
    bool m_Cancelled = false;
    // libcurl's own account of a failure, more precise than the text of its code.
    char m_ErrorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* header_list = nullptr;
    curl_mime* mime = nullptr;
    bool has_body = false;
    std::string url;
    std::string response_body;
    components::Proxies proxies;
    components::ProxyAuthentication proxy_auth;
    components::WriteCallback write_callback;

    // Where the body goes when the caller's receiver does not take it: a download's stream, or
    // response_body. Either way within m_Limit.
    DownloadSink m_Sink;
    uint64_t m_Limit = 0;
    uint64_t m_Received = 0;
    bool m_LimitExceeded = false;
    // An exception raised inside a callback, carried past libcurl and rethrown after the transfer.
    std::exception_ptr m_CallbackError;
    std::vector<std::string> m_Secrets;
};

// A failed code raises OpenAIException (E_CURLERROR) with libcurl's text and the location.
void CheckCurlCodes(const CurlCodes& codes, const char* location);
} // namespace aiclient::netimpl
