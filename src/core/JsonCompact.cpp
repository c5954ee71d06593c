#include "core/JsonCompact.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Utf8Text.h"

using json = nlohmann::json;

namespace
{
// The escapes of the library's serializer for text already known to be UTF-8.
void AppendEscaped(std::string& out, std::string_view text)
{
    out.push_back('"');
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (byte)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
        {
            static const char kHex[] = "0123456789abcdef";
            const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

// A SAX consumer that writes each event at once. Objects are written in input order; one whose
// names arrived out of order or repeated is rearranged when it closes, its members' bytes moved
// once. Nested objects close first, so an enclosing member's recorded offsets stay valid.
class CompactWriter
{
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // moveBudget: how many bytes rearranging may move before the writer gives up (OverBudget).
    CompactWriter(std::string& out, int maxDepth, size_t moveBudget)
        : m_Out(out), m_MaxDepth(maxDepth), m_MoveBudget(moveBudget)
    {
    }

    bool null()
    {
        BeforeValue();
        m_Out += "null";
        return true;
    }
    bool boolean(bool value)
    {
        BeforeValue();
        m_Out += value ? "true" : "false";
        return true;
    }
    bool number_integer(number_integer_t value) { return WriteInteger(value); }
    bool number_unsigned(number_unsigned_t value) { return WriteInteger(value); }
    bool number_float(number_float_t value, const string_t&)
    {
        BeforeValue();
        if (!std::isfinite(value))
        {
            m_Out += "null";
            return true;
        }
        std::array<char, 64> buffer;
        char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        m_Out.append(buffer.data(), static_cast<size_t>(end - buffer.data()));
        return true;
    }
    bool string(string_t& value)
    {
        BeforeValue();
        AppendEscaped(m_Out, value);
        return true;
    }
    bool binary(binary_t&) { return false; } // JSON text holds none
    bool key(string_t& name)
    {
        Level& level = m_Levels[m_Depth - 1];
        if (level.count > 0)
            m_Out.push_back(',');
        const std::string_view previous = level.members.empty() ? std::string_view() : KeyOf(level, level.members.back());
        if (!level.members.empty() && !(previous < std::string_view(name)))
            level.rearrange = true;
        level.members.push_back({level.names.size(), name.size(), m_Out.size()});
        level.names += name;
        ++level.count;
        AppendEscaped(m_Out, name);
        m_Out.push_back(':');
        return true;
    }
    bool start_object(std::size_t) { return Open(true, '{'); }
    bool end_object()
    {
        Level& level = m_Levels[m_Depth - 1];
        if (level.rearrange)
        {
            // Objects nested in disordered objects are moved once per level; a document built to
            // move its bulk at every level is handed back to the tree-building path instead.
            m_Moved += m_Out.size() - level.contentStart;
            if (m_Moved > m_MoveBudget)
            {
                m_OverBudget = true;
                return false;
            }
            Rearrange(level);
        }
        m_Out.push_back('}');
        --m_Depth;
        return true;
    }
    bool start_array(std::size_t) { return Open(false, '['); }
    bool end_array()
    {
        m_Out.push_back(']');
        --m_Depth;
        return true;
    }
    // A template, as the library's own consumers: it passes each error as its own type.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        m_Error = error.what();
        return false;
    }

    bool TooDeep() const { return m_TooDeep; }
    bool OverBudget() const { return m_OverBudget; }
    const std::string& Error() const { return m_Error; }

private:
    struct Member
    {
        size_t nameOffset; // in the level's names
        size_t nameLength;
        size_t start; // of the member's text in the output
    };

    // One open container. Levels are kept after they close so their buffers are reused.
    struct Level
    {
        bool isObject = false;
        bool rearrange = false;
        size_t count = 0;
        size_t contentStart = 0;
        std::vector<Member> members;
        std::string names;
    };

    static std::string_view KeyOf(const Level& level, const Member& member)
    {
        return std::string_view(level.names).substr(member.nameOffset, member.nameLength);
    }

    void BeforeValue()
    {
        if (m_Depth == 0)
            return;
        Level& level = m_Levels[m_Depth - 1];
        if (level.isObject)
            return; // the member's name wrote its comma
        if (level.count++ > 0)
            m_Out.push_back(',');
    }

    template <class Integer>
    bool WriteInteger(Integer value)
    {
        BeforeValue();
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_Out.append(buffer, static_cast<size_t>(result.ptr - buffer));
        return true;
    }

    bool Open(bool isObject, char bracket)
    {
        BeforeValue();
        if (m_Depth >= static_cast<size_t>(m_MaxDepth))
        {
            m_TooDeep = true;
            return false;
        }
        if (m_Depth == m_Levels.size())
            m_Levels.emplace_back();
        Level& level = m_Levels[m_Depth++];
        level.isObject = isObject;
        level.rearrange = false;
        level.count = 0;
        level.members.clear();
        level.names.clear();
        m_Out.push_back(bracket);
        level.contentStart = m_Out.size();
        return true;
    }

    // Sorts the members by name; of equal names the last one written stays, as a map assigned in
    // input order keeps it.
    void Rearrange(Level& level)
    {
        const std::vector<Member>& members = level.members;
        m_Order.resize(members.size());
        for (size_t i = 0; i < m_Order.size(); ++i)
            m_Order[i] = i;
        std::stable_sort(m_Order.begin(), m_Order.end(),
                         [&](size_t a, size_t b) { return KeyOf(level, members[a]) < KeyOf(level, members[b]); });
        m_Scratch.assign(m_Out, level.contentStart, std::string::npos);
        const size_t end = m_Out.size();
        m_Out.resize(level.contentStart);
        bool first = true;
        for (size_t k = 0; k < m_Order.size(); ++k)
        {
            if (k + 1 < m_Order.size() && KeyOf(level, members[m_Order[k]]) == KeyOf(level, members[m_Order[k + 1]]))
                continue;
            const size_t index = m_Order[k];
            const size_t from = members[index].start;
            const size_t to = index + 1 < members.size() ? members[index + 1].start - 1 : end; // before its comma
            if (!first)
                m_Out.push_back(',');
            first = false;
            m_Out.append(m_Scratch, from - level.contentStart, to - from);
        }
    }

    std::string& m_Out;
    int m_MaxDepth;
    size_t m_MoveBudget;
    size_t m_Moved = 0;
    bool m_OverBudget = false;
    size_t m_Depth = 0;
    std::vector<Level> m_Levels;
    std::vector<size_t> m_Order;
    std::string m_Scratch;
    bool m_TooDeep = false;
    std::string m_Error;
};
} // namespace

bool CompactJsonText(std::string_view text, std::string& compact, std::string& error, int maxDepth)
{
    std::string out;
    // Compact text is rarely longer than its source; one reservation saves the doublings.
    out.reserve(text.size());
    CompactWriter writer(out, maxDepth, 4 * text.size() + 65536);
    const bool parsed = json::sax_parse(text.begin(), text.end(), &writer);
    if (writer.OverBudget())
    {
        try
        {
            compact = ParseJsonWithinNesting(text, maxDepth).dump(-1, ' ', false, json::error_handler_t::replace);
            return true;
        }
        catch (const std::exception& exception)
        {
            error = exception.what();
            return false;
        }
    }
    if (writer.TooDeep())
    {
        error = JsonNestingError(maxDepth).what();
        return false;
    }
    if (!parsed)
    {
        error = writer.Error();
        return false;
    }
    if (std::optional<json::parse_error> nul = NulAfterJsonValue(text))
    {
        error = nul->what();
        return false;
    }
    compact = std::move(out);
    return true;
}

void AppendJsonString(std::string& out, std::string_view text, bool replaceInvalid)
{
    if (IsValidUtf8(text))
    {
        AppendEscaped(out, text);
        return;
    }
    // The library's own replacement (or error) keeps its exact treatment of each bad sequence.
    out += json(std::string(text)).dump(-1, ' ', false,
                                         replaceInvalid ? json::error_handler_t::replace : json::error_handler_t::strict);
}
