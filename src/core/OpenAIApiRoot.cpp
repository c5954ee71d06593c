/*
 * Chooses the root for API requests and tells whether a URL points at this machine. Both public
 * functions lower-case the text, cut out the host after "://", drop its port and hand it to one
 * shared loopback test, which compares text and resolves no names. An http root must pass that
 * test; an https root needs only a non-empty authority without "@".
 */
#include "core/OpenAIApiRoot.h"

#include <cstdlib>

#include "core/TextCase.h"
#include "core/UrlPasswords.h"

namespace
{
bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    // 127.0.0.0/8 written as a dotted address.
    if (host.rfind("127.", 0) != 0)
        return false;
    // Anything but digits and dots rejects the host, so "127.0.0.1.example" fails at its first
    // letter and "127.1" fails with one dot.
    int dots = 0;
    for (const char c : host)
    {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}
} // namespace

bool IsLoopbackUrl(const std::string& url)
{
    const std::string lower = ToLowerAscii(url);
    const size_t scheme = lower.find("://");
    if (scheme == std::string::npos)
        return false;
    const size_t hostStart = scheme + 3;
    // Without a path the search gives npos; the count stays huge and substr stops at the end of
    // the text.
    std::string host = lower.substr(hostStart, lower.find_first_of("/?#", hostStart) - hostStart);
    if (host.find('@') != std::string::npos)
        return false;
    const size_t bracket = host.find(']');
    // Starting at the bracket skips the colons inside an IPv6 address: in "[::1]:8080" the search
    // begins at 4, finds 5 and leaves "[::1]".
    const size_t colon = host.find(':', bracket == std::string::npos ? 0 : bracket);
    if (colon != std::string::npos)
        host.resize(colon);
    return IsLoopbackHost(host);
}

bool ResolveOpenAIApiRoot(const std::string& setting, std::string& root, std::string& error)
{
    const char* variable = std::getenv(kOpenAIApiRootVariable);
    std::string candidate = variable && *variable ? std::string(variable) : setting;
    if (candidate.empty())
        candidate = kPublicOpenAIApiRoot;
    if (candidate.back() == '/')
        candidate.pop_back();

    // Error texts quote the root without a password written into it.
    const std::string shown = RedactUrlPasswords(candidate, "[REDACTED]", true);
    const std::string lower = ToLowerAscii(candidate);
    const bool https = lower.rfind("https://", 0) == 0;
    const bool http = lower.rfind("http://", 0) == 0;
    if (!https && !http)
    {
        error = "OpenAI API root must start with https:// (or http:// for a loopback host): " + shown;
        return false;
    }
    const size_t hostStart = lower.find("://") + 3;
    std::string authority = lower.substr(hostStart, lower.find('/', hostStart) - hostStart);
    if (authority.empty() || authority.find('@') != std::string::npos)
    {
        error = "OpenAI API root has no plain host: " + shown;
        return false;
    }
    if (http)
    {
        // The host without its port: "[::1]:8080" keeps its brackets.
        std::string host = authority;
        const size_t bracket = host.find(']');
        const size_t colon = host.find(':', bracket == std::string::npos ? 0 : bracket);
        if (colon != std::string::npos)
            host.resize(colon);
        if (!IsLoopbackHost(host))
        {
            error = "OpenAI API root over plain http:// must name a loopback host: " + shown;
            return false;
        }
    }
    // Written only on success, and from the candidate rather than the lower-cased copy, because
    // paths can be case-sensitive.
    root = candidate;
    return true;
}
