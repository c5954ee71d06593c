/*
 * Carries one HTTP exchange at a time on a libcurl easy handle. The Set... methods store request
 * data or put options on the handle, and note credentials in m_Secrets for later redaction. A
 * Prepare... method then fixes the verb, adds target, trust and callback options, and runs
 * Perform, which turns an abort or curl failure into an exception; BuildResponseObject moves the
 * collected state into the Response. The static callbacks find their Session through the userdata
 * pointer, so the object must stay at one address during a transfer. The setters come before the
 * Prepare... call, and Reset comes before the handle is set up for another request.
 */
#include "openai_client/netimpl/Session.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/OpenAIApiRoot.h"
#include "core/UrlPasswords.h"
#include "openai_client/OpenAIException.h"
#include "openai_client/netimpl/CurlLibrary.h"

namespace aiclient::netimpl
{
namespace
{
using exception::E_CURLERROR;
using exception::OpenAIException;

// Shorter credentials would match ordinary words of an error text.
constexpr size_t kMinRedactedLength = 8;
constexpr const char* kRedacted = "[REDACTED]";

const CurlLibrary& Curl() { return CurlLibrary::Get(); }

bool SameName(const std::string& a, const std::string& b)
{
    const components::CaseInsensitiveCompare less;
    return !less(a, b) && !less(b, a);
}

// The colon must follow the name directly, so "retry-after-ms: 500" does not match "Retry-After":
// the character at index 11 is '-'. The length test comes first because it also guards that index.
bool StartsWithName(std::string_view line, std::string_view name)
{
    if (line.size() <= name.size() || line[name.size()] != ':')
        return false;
    const components::CaseInsensitiveCompare less;
    const std::string head(line.substr(0, name.size()));
    return !less(head, std::string(name)) && !less(std::string(name), head);
}

// For "Retry-After: 20\r\n" the prefix up to the colon at index 11 is dropped and "20" is left.
// The result is a view into the caller's line, so it must be copied or parsed before that line
// goes away.
std::string_view HeaderValue(std::string_view line)
{
    line.remove_prefix(line.find(':') + 1);
    const size_t begin = line.find_first_not_of(" \t");
    const size_t end = line.find_last_not_of(" \t\r\n");
    return begin == std::string_view::npos ? std::string_view() : line.substr(begin, end - begin + 1);
}

// Retry-After as delay seconds or as an HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT").
std::optional<std::chrono::milliseconds> ParseRetryAfter(std::string_view value)
{
    // strtod and strptime read up to a terminating NUL, which a string_view does not promise,
    // hence the copy.
    const std::string text(value);
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // The number must use up the whole text; a date stops strtod early and falls through to the
    // date form below.
    if (end != text.c_str() && *end == '\0')
    {
        // strtod also accepts "inf", "nan" and negative numbers, none of which is a usable delay.
        if (!std::isfinite(seconds) || seconds < 0)
            return std::nullopt;
        // Fractions survive: "1.5" gives 1500 ms. The cap of 1e9 seconds keeps the product at 1e12
        // at most, well inside int64_t, where converting a larger double could be undefined.
        return std::chrono::milliseconds(static_cast<int64_t>(std::min(seconds, 1e9) * 1000.0));
    }
    std::tm when{};
    if (!strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &when))
        return std::nullopt;
    // timegm reads the fields as UTC, as GMT requires; mktime would shift them by the local time
    // zone.
    const std::time_t at = timegm(&when);
    const std::time_t now = std::time(nullptr);
    // A date already past means no wait, so the result is zero and not a negative delay.
    return std::chrono::milliseconds(at > now ? static_cast<int64_t>(at - now) * 1000 : 0);
}

// libcurl's text for the code, followed by its error buffer's account when that says more.
std::string CurlFailureText(CURLcode code, const char* buffer)
{
    std::string text = CurlErrorText(code);
    // The buffer is added only when it is filled and differs from the general text, so the same
    // sentence does not appear twice.
    if (buffer && buffer[0] != '\0' && text != buffer)
        text += ": " + std::string(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Turns "pass%40word" into "pass@word". A '%' without two hex digits after it is copied as it
// stands, so malformed input changes nothing and raises no error.
std::string PercentDecoded(std::string_view text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        {
            decoded += static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
            // Skips the two digits; the loop's own increment skips the '%'.
            i += 2;
            continue;
        }
        decoded += text[i];
    }
    return decoded;
}

// The search resumes behind the inserted text, so a replacement that contained the searched text
// would not be replaced again. The searched text must not be empty, as that matches at every
// position and the loop would not end; Redact's minimum length sees to that.
void ReplaceAll(std::string& text, const std::string& what, const char* with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
    {
        text.replace(at, what.size(), with);
        at += std::char_traits<char>::length(with);
    }
}
} // namespace

// Callers gather the codes of several calls and check them together, so a refused option does not
// keep the later ones from being attempted. The location passed in tells the exception's reader
// which step failed.
void CheckCurlCodes(const CurlCodes& codes, const char* location)
{
    if (codes.first != CURLE_OK)
        throw OpenAIException(CurlErrorText(codes.first), E_CURLERROR, location);
}

Session::Session() = default;

// The handle still points at the lists freed here, but runs no transfer before the holder resets
// it; a freed form unbinds itself from the handle.
Session::~Session() { ReleaseLists(); }

// Both pointers are cleared after freeing, so a Reset followed by the destructor does not free
// twice. libcurl keeps pointers to the header list and the form instead of copying them, so this
// must not run during a transfer.
void Session::ReleaseLists()
{
    if (header_list)
        Curl().slist_free_all(header_list);
    header_list = nullptr;
    if (mime)
        Curl().mime_free(mime);
    mime = nullptr;
}

// Only stored here. SetTargetOptions gives it to the handle, because the proxy choice depends on
// the URL as well.
void Session::SetUrl(const components::Url& requestUrl) { url = requestUrl.str(); }

void Session::SetHeader(const components::HeaderMap& headers)
{
    const CurlLibrary& curl = Curl();
    for (const auto& [name, value] : headers)
    {
        // libcurl's form for a header sent with an empty value ("Name:" alone would remove it).
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        // slist_append returns null on failure and leaves the old list intact; keeping the old
        // pointer then means the list can still be freed.
        if (curl_slist* grown = curl.slist_append(header_list, line.c_str()))
            header_list = grown;
        if (SameName(name, "Authorization"))
        {
            // The token is stored without its scheme, so it is also found where a message quotes
            // it alone: "Bearer abcdefgh" is kept as "abcdefgh". A value without that prefix is
            // kept whole.
            const std::string_view bearer = "Bearer ";
            m_Secrets.push_back(value.compare(0, bearer.size(), bearer) == 0 ? value.substr(bearer.size()) : value);
        }
        else if (SameName(name, "api-key"))
        {
            m_Secrets.push_back(value);
        }
    }
    // Stops libcurl from announcing "Expect: 100-continue" and waiting for the server's go-ahead.
    if (curl_slist* grown = curl.slist_append(header_list, "Expect:"))
        header_list = grown;
    // Set once the list is complete. The handle refers to header_list from here on, so the list
    // has to outlive the transfer.
    CheckCurlCodes({curl.easy_setopt(handle, CURLOPT_HTTPHEADER, header_list)},
                   "aiclient::netimpl::Session::SetHeader()");
}

void Session::SetBody(const components::Body& body)
{
    // Tells PrepareGet and PreparePost that the handle already holds something to send.
    has_body = true;
    const CurlLibrary& curl = Curl();
    CurlCodes codes;
    // The size must be set before CURLOPT_COPYPOSTFIELDS: libcurl then copies exactly that many
    // bytes. The other way round it would measure the text itself and cut a body at its first NUL
    // byte. As libcurl copies, the caller's body need not outlive this call.
    codes.push_back(curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.str().size())));
    codes.push_back(curl.easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.str().c_str()));
    CheckCurlCodes(codes, "aiclient::netimpl::Session::SetBody()");
}

void Session::SetMultipart(const components::Multipart& multipart)
{
    static constexpr const char* kLocation = "aiclient::netimpl::Session::SetMultipart()";
    const CurlLibrary& curl = Curl();
    // Held in the member from the start, so ReleaseLists frees the form even when a later step
    // throws.
    mime = curl.mime_init(handle);
    if (!mime)
        throw OpenAIException("curl_mime_init() failed", E_CURLERROR, kLocation);
    CurlCodes codes;
    for (const components::Part& part : multipart)
    {
        if (part.is_file)
        {
            // A part with several files becomes several form fields that share one name. Each
            // file's codes are checked before the next file is added.
            for (const components::File& file : part.file_list)
            {
                curl_mimepart* field = curl.mime_addpart(mime);
                CurlCodes fileCodes;
                fileCodes.push_back(curl.mime_name(field, part.name.c_str()));
                fileCodes.push_back(curl.mime_filedata(field, file.path.c_str()));
                // Without a name of its own the file is sent under the one mime_filedata derives
                // from the path, its last component.
                fileCodes.push_back(file.file_name.empty() ? CURLE_OK
                                                           : curl.mime_filename(field, file.file_name.c_str()));
                if (!part.content_type.empty())
                    fileCodes.push_back(curl.mime_type(field, part.content_type.c_str()));
                CheckCurlCodes(fileCodes, "aiclient::netimpl::Session::SetMultipart() @ is_file[mime]");
            }
            continue;
        }
        curl_mimepart* field = curl.mime_addpart(mime);
        codes.push_back(curl.mime_name(field, part.name.c_str()));
        if (part.is_buffer)
        {
            // For a buffer part, value holds the file name and the content comes from buffer.
            // mime_data copies the bytes, and the explicit length lets them contain NULs.
            codes.push_back(curl.mime_filename(field, part.value.c_str()));
            codes.push_back(curl.mime_data(field, part.buffer, static_cast<size_t>(part.buffer_length)));
        }
        else
        {
            codes.push_back(curl.mime_data(field, part.value.data(), part.value.size()));
        }
        if (!part.content_type.empty())
            codes.push_back(curl.mime_type(field, part.content_type.c_str()));
    }
    // Attached after the loop, when the form has all its parts.
    codes.push_back(curl.easy_setopt(handle, CURLOPT_MIMEPOST, mime));
    CheckCurlCodes(codes, kLocation);
    has_body = true;
}

void Session::SetWriteCallback(components::WriteCallback&& callback)
{
    // An empty callback leaves write_callback unset, which Prepare takes as the sign to collect
    // the body in memory.
    if (!callback.callback)
        return;
    write_callback = std::move(callback);
    const CurlLibrary& curl = Curl();
    CurlCodes codes;
    codes.push_back(curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Session::PassToCallback));
    // The handle keeps this raw pointer, and PassToCallback casts it back to a Session.
    codes.push_back(curl.easy_setopt(handle, CURLOPT_WRITEDATA, this));
    CheckCurlCodes(codes, "aiclient::netimpl::Session::SetWriteCallback()");
}

// The keys are matched later in SetTargetOptions. Here each proxy URL is searched for credentials,
// since an error text may quote them.
void Session::SetProxies(components::Proxies&& newProxies)
{
    proxies = std::move(newProxies);
    for (const auto& [key, proxyUrl] : proxies)
        AddProxyUrlSecrets(proxyUrl);
}

void Session::AddProxyUrlSecrets(const std::string& proxyUrl)
{
    const size_t scheme = proxyUrl.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = proxyUrl.find('@', start);
    // A slash ahead of the '@' means the '@' belongs to a path, so the URL carries no credentials.
    if (at == std::string::npos || proxyUrl.find('/', start) < at)
        return;
    const std::string_view userinfo = std::string_view(proxyUrl).substr(start, at - start);
    const size_t colon = userinfo.find(':');
    // The whole "user:password", and the password alone, as written and decoded.
    m_Secrets.emplace_back(userinfo);
    if (colon != std::string_view::npos)
    {
        m_Secrets.emplace_back(userinfo.substr(colon + 1));
        m_Secrets.push_back(PercentDecoded(userinfo.substr(colon + 1)));
        // As the proxy receives them: a 407 page may echo the Proxy-Authorization header.
        m_Secrets.push_back(
            BasicCredential(PercentDecoded(userinfo.substr(0, colon)), PercentDecoded(userinfo.substr(colon + 1))));
    }
}

// The keys are the ones used for the proxies: SetTargetOptions looks up credentials under the key
// that selected the proxy. The password and its Basic form are both noted, as either may turn up
// in a text.
void Session::SetProxyAuth(components::ProxyAuthentication&& newProxyAuth)
{
    proxy_auth = std::move(newProxyAuth);
    for (const auto& [key, credentials] : proxy_auth)
    {
        m_Secrets.push_back(credentials.password);
        m_Secrets.push_back(BasicCredential(credentials.username, credentials.password));
    }
}

void Session::SetTimeout(const components::Timeout& timeout)
{
    const CurlLibrary& curl = Curl();
    CurlCodes codes;
    // All three values are checked before one reaches the handle. 2147483648 ms, one more than an
    // int32_t holds, throws overflow_error; what passes fits a long even where long has 32 bits,
    // so the casts below lose nothing.
    for (const int64_t ms : {timeout.milliseconds, timeout.connect_milliseconds, timeout.idle_milliseconds})
    {
        if (ms > std::numeric_limits<int32_t>::max())
            throw std::overflow_error("aiclient::Timeout: timeout value overflow: " + std::to_string(ms) + " ms.");
        if (ms < std::numeric_limits<int32_t>::min())
            throw std::underflow_error("aiclient::Timeout: timeout value underflow: " + std::to_string(ms) + " ms.");
        // Refused here, as libcurl versions differ: some clamp a negative time-out to weeks instead.
        if (ms < 0)
            codes.push_back(CURLE_BAD_FUNCTION_ARGUMENT);
    }
    // The whole request only when the caller bounds it; a long answer that keeps arriving is fine.
    codes.push_back(curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.milliseconds)));
    // Zero leaves libcurl's own connect time-out in place.
    if (timeout.connect_milliseconds > 0)
        codes.push_back(
            curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.connect_milliseconds)));
    m_IdleMilliseconds = timeout.idle_milliseconds;
    m_Cancel = timeout.cancel;
    if (m_IdleMilliseconds > 0 || m_Cancel)
    {
        // Watched by the progress function, which libcurl calls at least once a second even while
        // nothing arrives (its own low-speed check averages over seconds that may hold a burst);
        // the same call sees a cancel.
        codes.push_back(curl.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Session::WatchProgress));
        codes.push_back(curl.easy_setopt(handle, CURLOPT_XFERINFODATA, this));
        // libcurl does not call the progress function unless this option is switched off.
        codes.push_back(curl.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
    }
    CheckCurlCodes(codes, "aiclient::netimpl::Session::SetTimeout()");
}

// Zero means no limit; TakeWithinLimit does the counting.
void Session::SetResponseLimit(const components::ResponseLimit& limit) { m_Limit = limit.bytes; }

void Session::SetTargetOptions(CurlCodes& codes)
{
    const CurlLibrary& curl = Curl();
    codes.push_back(curl.easy_setopt(handle, CURLOPT_URL, url.c_str()));
    // Emptied first, so that a failure which writes no text is not reported with the account of an
    // earlier one. The buffer is a member because libcurl writes to it during the transfer.
    m_ErrorBuffer[0] = '\0';
    codes.push_back(curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, m_ErrorBuffer));
    // A loopback host is reached directly: a proxy (set here or in the environment) would see the
    // request's key, and over plain http read it.
    if (IsLoopbackUrl(url))
    {
        codes.push_back(curl.easy_setopt(handle, CURLOPT_PROXY, ""));
        // Returning here leaves out the proxy credentials as well.
        return;
    }
    std::string key;
    // This entry takes precedence over one for the URL's scheme and serves http and https alike.
    // With this proxy type the proxy resolves the host name, not the local machine.
    auto proxy = proxies.find("socket5_hostname");
    if (proxy != proxies.end())
    {
        key = proxy->first;
        codes.push_back(curl.easy_setopt(handle, CURLOPT_PROXY, proxy->second.c_str()));
        codes.push_back(curl.easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME)));
    }
    else
    {
        key = url.substr(0, url.find(':'));
        proxy = proxies.find(key);
        if (proxy == proxies.end())
            return; // libcurl's own defaults, the proxy environment variables among them
        codes.push_back(curl.easy_setopt(handle, CURLOPT_PROXY, proxy->second.c_str()));
    }
    auto credentials = proxy_auth.find(key);
    if (credentials != proxy_auth.end())
    {
        codes.push_back(curl.easy_setopt(handle, CURLOPT_PROXYUSERNAME, credentials->second.username.c_str()));
        codes.push_back(curl.easy_setopt(handle, CURLOPT_PROXYPASSWORD, credentials->second.password.c_str()));
    }
}

// Shared by ordinary requests and downloads. The lines it routes to ParseResponseHeader supply the
// status, content type and retry delay that the errors and the Response later carry.
void Session::SetHeaderCollection(CurlCodes& codes)
{
    const CurlLibrary& curl = Curl();
    codes.push_back(curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Session::CollectHeader));
    codes.push_back(curl.easy_setopt(handle, CURLOPT_HEADERDATA, this));
}

void Session::SetTrustOptions(CurlCodes& codes)
{
    const CurlLibrary& curl = Curl();
    codes.push_back(curl.easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)));
    // libcurl's built-in bundle hides OpenSSL's own SSL_CERT_FILE; a file named there is trusted
    // instead, as by other OpenSSL programs (a gateway with a certificate authority of its own).
    const char* caFile = std::getenv("SSL_CERT_FILE");
    // A variable that is set but empty counts as not set.
    if (caFile && *caFile)
        codes.push_back(curl.easy_setopt(handle, CURLOPT_CAINFO, caFile));
}

// The setup shared by GET, POST and DELETE; Transfer calls it after the verb's options and before
// Perform. A receiver installed by SetWriteCallback stays in place, as the write options are
// touched only when there is none.
void Session::Prepare()
{
    const CurlLibrary& curl = Curl();
    CurlCodes codes;
    SetTargetOptions(codes);
    codes.push_back(curl.easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, ""));
    SetTrustOptions(codes);
    if (!write_callback.callback)
    {
        // Without the caller's receiver the body is collected, within the same limit as a download.
        m_Sink = [this](std::string_view data) { response_body.append(data); };
        codes.push_back(curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Session::PassToSink));
        codes.push_back(curl.easy_setopt(handle, CURLOPT_WRITEDATA, this));
    }
    SetHeaderCollection(codes);
    CheckCurlCodes(codes, "aiclient::netimpl::Session::Prepare()");
}

// The method variants: each sets its own options, looks at their codes under its own location,
// then runs the transfer.
Response Session::PrepareGet()
{
    static constexpr const char* kLocation = "aiclient::netimpl::Session::PrepareGet()";
    // CURLOPT_CUSTOMREQUEST changes only the verb on the wire. CURLOPT_HTTPGET would instead make
    // libcurl drop the body, so it is left to the case without one.
    if (has_body) // a GET that carries the body
        return Transfer({{CURLOPT_NOBODY, 0L}, {CURLOPT_CUSTOMREQUEST, "GET"}}, kLocation);
    return Transfer({{CURLOPT_NOBODY, 0L}, {CURLOPT_CUSTOMREQUEST, nullptr}, {CURLOPT_HTTPGET, 1L}}, kLocation);
}

Response Session::PreparePost()
{
    static constexpr const char* kLocation = "aiclient::netimpl::Session::PreparePost()";
    // The null clears a verb that an earlier request, such as a DELETE, may have left on the
    // handle.
    if (has_body) // libcurl posts the body or form
        return Transfer({{CURLOPT_NOBODY, 0L}, {CURLOPT_CUSTOMREQUEST, nullptr}}, kLocation);
    return Transfer({{CURLOPT_NOBODY, 0L}, {CURLOPT_POSTFIELDS, ""}, {CURLOPT_CUSTOMREQUEST, "POST"}}, kLocation);
}

// Needs no look at has_body: the verb is replaced by name, and a body set earlier still goes out
// with it.
Response Session::PrepareDelete()
{
    return Transfer({{CURLOPT_HTTPGET, 0L}, {CURLOPT_NOBODY, 0L}, {CURLOPT_CUSTOMREQUEST, "DELETE"}},
                    "aiclient::netimpl::Session::PrepareDelete()");
}

// Applies the verb's options in list order, then prepares, performs and builds the Response. An
// exception at any step skips the rest, has_body included, which then stays set until Reset.
Response Session::Transfer(std::initializer_list<MethodOption> options, const char* location)
{
    const CurlLibrary& curl = Curl();
    CurlCodes codes;
    for (const MethodOption& option : options)
    {
        // libcurl's setopt takes variadic arguments, so a text option must get a pointer and a
        // numeric one a long; isText picks the matching member.
        codes.push_back(option.isText ? curl.easy_setopt(handle, option.option, option.text)
                                      : curl.easy_setopt(handle, option.option, option.number));
    }
    CheckCurlCodes(codes, location);
    Prepare();
    Perform();
    has_body = false;
    return BuildResponseObject();
}

// A GET whose body goes to the sink piece by piece. It does not go through Prepare, which would
// replace m_Sink with the collecting one when no write callback is set. Limit and error bodies are
// treated as elsewhere, since PassToSink also ends in Receive.
Response Session::PrepareDownload(DownloadSink sink)
{
    m_Sink = std::move(sink);
    const CurlLibrary& curl = Curl();
    CurlCodes codes;
    codes.push_back(curl.easy_setopt(handle, CURLOPT_NOBODY, 0L));
    codes.push_back(curl.easy_setopt(handle, CURLOPT_HTTPGET, 1L));
    codes.push_back(curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Session::PassToSink));
    codes.push_back(curl.easy_setopt(handle, CURLOPT_WRITEDATA, this));
    codes.push_back(curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr)));
    CheckCurlCodes(codes, "aiclient::netimpl::Session::PrepareDownload()");
    PrepareDownloadInternal();
    Perform();
    CompleteDownload();
    has_body = false;
    return BuildResponseObject();
}

void Session::PrepareDownloadInternal()
{
    CurlCodes codes;
    SetTargetOptions(codes);
    // Verified as every other request is.
    SetTrustOptions(codes);
    SetHeaderCollection(codes);
    CheckCurlCodes(codes, "aiclient::netimpl::Session::PrepareDownloadInternal()");
}

// Takes the header callback and its pointer to this Session off the handle once the transfer has
// succeeded. The result is still readable, as BuildResponseObject asks the handle for it by
// getinfo.
void Session::CompleteDownload()
{
    const CurlLibrary& curl = Curl();
    CurlCodes codes;
    codes.push_back(curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(nullptr)));
    codes.push_back(curl.easy_setopt(handle, CURLOPT_HEADERDATA, static_cast<void*>(nullptr)));
    CheckCurlCodes(codes, "aiclient::netimpl::Session::CompleteDownload()");
}

// Runs the transfer and finds the real cause of a failure. A callback that stops libcurl yields
// just a general abort code, so the causes recorded by the callbacks are examined before that
// code; checked first, the code would hide them.
void Session::Perform()
{
    static constexpr const char* kLocation = "aiclient::netimpl::Session::Perform()";
    m_LastActivity = std::chrono::steady_clock::now();
    // No byte count equals -1, so the first progress call counts as movement and starts the idle
    // clock afresh.
    m_LastBytes = -1;
    m_IdleExpired = false;
    m_Cancelled = false;
    // A cancel that came before the start is honoured without opening a connection.
    if (m_Cancel && m_Cancel->load())
        throw OpenAIException("Request cancelled", E_CURLERROR, kLocation);
    const CURLcode code = Curl().easy_perform(handle);
    // The exchange empties the member before throwing, so the same exception is not raised again
    // by a later transfer.
    if (m_CallbackError)
        RethrowRedacted(std::exchange(m_CallbackError, nullptr));
    // A transfer that breaks off during a successful answer reports status 0, so that the failure
    // is not read as, say, a 200. The retry delay is passed on in both cases.
    const exception::ErrorDetails details{ReceivingSuccess() ? 0 : m_StatusCode, {}, {}, m_RetryAfter};
    if (m_Cancelled)
        throw OpenAIException("Request cancelled", E_CURLERROR, kLocation, details);
    if (m_LimitExceeded)
        throw OpenAIException(std::string(exception::kBodyOverLimit) + std::to_string(m_Limit) + " bytes", E_CURLERROR,
                              kLocation, details);
    if (m_IdleExpired)
        throw OpenAIException("Timeout was reached: no data for " + std::to_string(m_IdleMilliseconds) +
                                  " milliseconds",
                              E_CURLERROR, kLocation, details);
    if (code != CURLE_OK)
        throw OpenAIException(Redact(CurlFailureText(code, m_ErrorBuffer)), E_CURLERROR, kLocation, details);
}

// Throws the same type again with its message redacted and its kind, location and details kept;
// other exception types leave unchanged. It does not return, which BuildResponseObject relies on,
// and the pointer must not be null.
void Session::RethrowRedacted(std::exception_ptr error) const
{
    try
    {
        std::rethrow_exception(error);
    }
    catch (const exception::OpenAIException& raised)
    {
        throw exception::OpenAIException(Redact(raised.message), raised.kind, raised.location, raised.Details());
    }
    catch (const exception::OpenAIRateLimited& raised)
    {
        throw exception::OpenAIRateLimited(Redact(raised.message), raised.kind, raised.location, raised.Details());
    }
}

// Must follow a finished transfer, as getinfo reports on the last one. The status line, reason,
// content type and body are moved out, so one transfer yields one Response.
Response Session::BuildResponseObject()
{
    const CurlLibrary& curl = Curl();
    long code = 0;
    double seconds = 0.0;
    char* finalUrl = nullptr;
    CurlCodes codes;
    codes.push_back(curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code));
    codes.push_back(curl.easy_getinfo(handle, CURLINFO_TOTAL_TIME, &seconds));
    codes.push_back(curl.easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &finalUrl));
    CheckCurlCodes(codes, "aiclient::netimpl::Session::BuildResponseObject()");
    std::string content = std::move(response_body);
    // A moved-from string has unspecified content; clearing it gives the next body a definite
    // empty start.
    response_body.clear();
    try
    {
        return Response(finalUrl ? finalUrl : "", std::move(content), std::move(status_line), std::move(reason),
                        static_cast<int32_t>(code), seconds, std::move(m_ContentType), m_RetryAfter);
    }
    catch (...)
    {
        // What the Response constructor throws is redacted too before it reaches the caller.
        RethrowRedacted(std::current_exception());
    }
}

// Secrets are replaced in the order they were noted. A proxy URL's "user:password" comes before
// its password alone, so the pair is replaced as a whole, user name included.
std::string Session::Redact(std::string text) const
{
    for (const std::string& secret : m_Secrets)
    {
        if (secret.size() >= kMinRedactedLength)
            ReplaceAll(text, secret, kRedacted);
    }
    return text;
}

void Session::ParseResponseHeader(std::string_view line)
{
    // The headers of the final answer's block are the ones kept.
    if (StartsWithName(line, "Content-Type"))
        m_ContentType = std::string(HeaderValue(line));
    else if (StartsWithName(line, "Retry-After") && !m_RetryAfter)
        m_RetryAfter = ParseRetryAfter(HeaderValue(line));
    else if (StartsWithName(line, "retry-after-ms"))
    {
        const double ms = std::strtod(std::string(HeaderValue(line)).c_str(), nullptr);
        // Assigned even when a delay is present, while Retry-After fills only an empty one. So
        // "Retry-After: 2" with "retry-after-ms: 1500" gives 1500 ms in either order. The cap
        // keeps the conversion to int64_t in range.
        if (std::isfinite(ms) && ms >= 0)
            m_RetryAfter = std::chrono::milliseconds(static_cast<int64_t>(std::min(ms, 1e12)));
    }
    if (line.substr(0, 5) != "HTTP/")
        return;
    // A status line opens a new header block, so values from a previous block, such as a
    // redirect's, are dropped.
    m_ContentType.clear();
    m_RetryAfter.reset();
    const size_t end = line.find_last_not_of("\t\n\r ");
    status_line = std::string(line.substr(0, end == std::string_view::npos ? 0 : end + 1));
    // Each status line starts afresh: an earlier block (a proxy's tunnel answer, an interim
    // 100 Continue) must not lend its phrase to a final line that has none.
    reason.clear();
    // In "HTTP/1.1 429 Too Many Requests" the blanks at 8 and 12 enclose the code 429, and the
    // rest is the reason. "HTTP/2 200" has no second blank and leaves the reason empty.
    const size_t first = status_line.find_first_of("\t ");
    if (first == std::string::npos)
        return;
    m_StatusCode = static_cast<int32_t>(std::strtol(status_line.c_str() + first + 1, nullptr, 10));
    const size_t second = status_line.find_first_of("\t ", first + 1);
    if (second != std::string::npos)
        reason = status_line.substr(second + 1);
}

// The handle is reset first, so it no longer refers to the header list and form when ReleaseLists
// frees them. m_Received and m_LimitExceeded are cleared here and not in Perform: without a Reset
// in between, a second transfer would go on counting against the same limit.
void Session::Reset()
{
    Curl().easy_reset(handle);
    status_line.clear();
    reason.clear();
    m_StatusCode = 0;
    m_ContentType.clear();
    m_RetryAfter.reset();
    m_ErrorBuffer[0] = '\0';
    m_IdleMilliseconds = 0;
    m_IdleExpired = false;
    url.clear();
    response_body.clear();
    ReleaseLists();
    has_body = false;
    write_callback = components::WriteCallback();
    m_Sink = nullptr;
    m_Limit = 0;
    m_Received = 0;
    m_LimitExceeded = false;
    m_CallbackError = nullptr;
    m_Secrets.clear();
}

// The limit is inclusive: with 100 bytes allowed, pieces of 60 and 40 pass and one byte more
// fails. libcurl hands over decoded data, so a compressed body counts at its unpacked size.
bool Session::TakeWithinLimit(size_t bytes)
{
    m_Received += bytes;
    if (m_Limit != 0 && m_Received > m_Limit)
    {
        m_LimitExceeded = true;
        return false;
    }
    return true;
}

// libcurl wants a plain function pointer, hence a static method that gets its Session from
// userdata. The receiver is given a string of its own, and its false return ends the transfer.
size_t Session::PassToCallback(char* data, size_t size, size_t count, void* userdata)
{
    auto* session = static_cast<Session*>(userdata);
    return session->Receive(std::string_view(data, size * count), [session](std::string_view piece) {
        const components::WriteCallback& receiver = session->write_callback;
        return receiver.callback(std::string(piece), receiver.userdata);
    });
}

// A sink has no return value to stop with, so delivery counts as accepted unless the sink throws.
size_t Session::PassToSink(char* data, size_t size, size_t count, void* userdata)
{
    auto* session = static_cast<Session*>(userdata);
    return session->Receive(std::string_view(data, size * count), [session](std::string_view piece) {
        session->m_Sink(piece);
        return true;
    });
}

size_t Session::Receive(std::string_view piece, const std::function<bool(std::string_view)>& deliver)
{
    // A streamed body counts against the same cap as a collected one.
    if (!TakeWithinLimit(piece.size()))
        return 0;
    // An error's body is the API's account of it, kept for the response check: the receiver
    // expects a reply, not that.
    if (!ReceivingSuccess())
    {
        response_body.append(piece);
        return piece.size();
    }
    // An exception must not unwind through libcurl's C frames: it is carried to Perform instead.
    try
    {
        // Any count other than the piece's size makes libcurl abort the transfer with a write
        // error.
        return deliver(piece) ? piece.size() : 0;
    }
    catch (...)
    {
        m_CallbackError = std::current_exception();
        return 0;
    }
}

// A non-zero return makes libcurl abort; the flag set beforehand tells Perform whether a cancel or
// the idle limit was the cause. Cancel is checked first, so it works without an idle limit too.
int Session::WatchProgress(void* userdata, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto* session = static_cast<Session*>(userdata);
    if (session->m_Cancel && session->m_Cancel->load())
    {
        session->m_Cancelled = true;
        return 1;
    }
    if (session->m_IdleMilliseconds <= 0)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    // Both directions count, so a long upload is not taken for silence while the answer is still
    // to come.
    const curl_off_t moved = downloaded + uploaded;
    if (moved != session->m_LastBytes)
    {
        session->m_LastBytes = moved;
        session->m_LastActivity = now;
        return 0;
    }
    // With a limit of 30000 ms and the last movement seen at second 10, a call at second 39 lets
    // the transfer go on and one at second 40 ends it.
    if (now - session->m_LastActivity < std::chrono::milliseconds(session->m_IdleMilliseconds))
        return 0;
    session->m_IdleExpired = true;
    return 1;
}

size_t Session::CollectHeader(char* data, size_t size, size_t count, void* userdata)
{
    // libcurl hands over one whole header line per call; only status lines are kept, so the
    // header text a server sends costs no memory.
    static_cast<Session*>(userdata)->ParseResponseHeader(std::string_view(data, size * count));
    // Reporting the full size accepts the line; a smaller count would abort the transfer.
    return size * count;
}
} // namespace aiclient::netimpl
