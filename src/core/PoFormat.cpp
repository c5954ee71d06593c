#include "core/PoFormat.h"

void UnescapePoString(const std::string& content, std::string& out)
{
    for (size_t i = 0; i < content.size(); ++i)
    {
        char c = content[i];
        if (c != '\\' || i + 1 == content.size())
        {
            out += c;
            continue;
        }
        switch (content[i + 1])
        {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default:
            // Unknown escapes keep their backslash; the next character is read as an ordinary one.
            out += '\\';
            continue;
        }
        ++i;
    }
}

std::string EscapePoString(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text)
    {
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c; break;
        }
    }
    return out;
}
