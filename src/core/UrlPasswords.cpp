#include "core/UrlPasswords.h"

#include <cctype>
#include <utility>

namespace
{
struct PasswordSpan
{
    size_t begin;
    size_t end;
};

bool EndsAuthority(char c)
{
    return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' ||
           std::isspace(static_cast<unsigned char>(c));
}

// The authority starting at `start` runs to `authorityEnd`; true when it holds "user:password@"
// with a password, whose place is then in `span`.
bool FindPasswordSpan(std::string_view text, size_t start, PasswordSpan& span, size_t& authorityEnd)
{
    size_t end = start;
    while (end < text.size() && !EndsAuthority(text[end]))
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
        const size_t start = scheme + 3;
        if (FindPasswordSpan(text, start, span, authorityEnd))
            spans.push_back(span);
        scheme = text.find("://", authorityEnd > start ? authorityEnd : start);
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

std::vector<std::string> FindUrlPasswords(std::string_view text, bool bareWhole)
{
    std::vector<std::string> passwords;
    for (const PasswordSpan& span : PasswordSpans(text, bareWhole))
    {
        std::string written(text.substr(span.begin, span.end - span.begin));
        std::string decoded = PercentDecodedPassword(written);
        if (decoded != written)
            passwords.push_back(std::move(decoded));
        passwords.push_back(std::move(written));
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
