#include "core/UrlPasswords.h"

#include "core/Base64Text.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace
{
struct PasswordSpan
{
    size_t begin;
    size_t end;
};

// The characters RFC 3986 allows in an authority (unreserved, percent-encoded, sub-delims, ":",
// "@" and the brackets of an IPv6 host), and bytes of UTF-8 text: a password typed with them is
// still meant as one. Anything else ends the authority.
bool InAuthority(char c)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    constexpr std::string_view kPunctuation = "-._~%!$&'()*+,;=:@[]";
    return std::isalnum(byte) || byte >= 0x80 || kPunctuation.find(c) != std::string_view::npos;
}

// The authority starting at `start` runs to `authorityEnd`; true when it holds "user:password@"
// with a password, whose place is then in `span`. The last "@" ends the user information, so a
// password holding "@" is found whole.
bool FindPasswordSpan(std::string_view text, size_t start, PasswordSpan& span, size_t& authorityEnd)
{
    size_t end = start;
    while (end < text.size() && InAuthority(text[end]))
        ++end;
    authorityEnd = end;
    const std::string_view authority = text.substr(start, end - start);
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos)
        return false;
    const size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos || colon + 1 == at)
        return false;
    span = {start + colon + 1, start + at};
    return true;
}

// Each "://" is looked at on its own: "https://https://user:pw@host" holds a URL after the second.
std::vector<PasswordSpan> PasswordSpans(std::string_view text, bool bareWhole)
{
    std::vector<PasswordSpan> spans;
    PasswordSpan span{};
    size_t authorityEnd = 0;
    size_t scheme = text.find("://");
    if (scheme == std::string_view::npos)
    {
        if (bareWhole && !text.empty() && FindPasswordSpan(text, 0, span, authorityEnd) && authorityEnd == text.size())
            spans.push_back(span);
        return spans;
    }
    while (scheme != std::string_view::npos)
    {
        if (FindPasswordSpan(text, scheme + 3, span, authorityEnd))
        {
            // Spans come in order of their start; one inside the last (a "://" within a password)
            // is part of it.
            if (!spans.empty() && span.begin < spans.back().end)
                spans.back().end = std::max(spans.back().end, span.end);
            else
                spans.push_back(span);
        }
        scheme = text.find("://", scheme + 1);
    }
    return spans;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecodedPassword(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size())
        {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0)
            {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}
} // namespace

std::string BasicCredential(std::string_view user, std::string_view password)
{
    std::string pair(user);
    pair += ':';
    pair += password;
    return Base64Encode(pair);
}

std::vector<std::string> FindUrlPasswords(std::string_view text, bool bareWhole)
{
    std::vector<std::string> passwords;
    for (const PasswordSpan& span : PasswordSpans(text, bareWhole))
    {
        std::string written(text.substr(span.begin, span.end - span.begin));
        std::string decoded = PercentDecodedPassword(written);
        // The user runs back from the ":" before the password to the authority's start.
        size_t userStart = span.begin - 1;
        while (userStart > 0 && InAuthority(text[userStart - 1]) && text[userStart - 1] != '/')
            --userStart;
        const std::string user = PercentDecodedPassword(text.substr(userStart, span.begin - 1 - userStart));
        std::string basic = BasicCredential(user, decoded);
        if (decoded != written)
            passwords.push_back(std::move(decoded));
        passwords.push_back(std::move(written));
        passwords.push_back(std::move(basic));
    }
    return passwords;
}

bool HasUrlPassword(std::string_view text)
{
    return text.find("://") != std::string_view::npos && !PasswordSpans(text, false).empty();
}

std::string RedactUrlPasswords(std::string text, std::string_view replacement, bool bareWhole)
{
    if (!bareWhole && text.find("://") == std::string::npos)
        return text;
    const std::vector<PasswordSpan> spans = PasswordSpans(text, bareWhole);
    if (spans.empty())
        return text;
    // From the back, so the places before stay where they were found.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        text.replace(it->begin, it->end - it->begin, replacement);
    return text;
}
