#include "core/JsonCompact.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace
{
// A SAX consumer that writes each event at once. Objects are written in input order; one whose
// names arrived out of order or repeated is rearranged when it closes, its members' bytes moved
// once. Nested objects close first, so an enclosing member's recorded offsets stay valid.
class CompactWriter : public JsonSaxTypes
{
public:
    // moveBudget: how many bytes rearranging may move before the writer gives up (OverBudget).
    CompactWriter(std::string& out, int maxDepth, size_t moveBudget)
        : m_Out(out), m_Writer(out), m_MaxDepth(maxDepth), m_MoveBudget(moveBudget)
    {
    }

    bool null()
    {
        m_Writer.Null();
        return true;
    }
    bool boolean(bool value)
    {
        m_Writer.Bool(value);
        return true;
    }
    bool number_integer(number_integer_t value)
    {
        m_Writer.Int(value);
        return true;
    }
    bool number_unsigned(number_unsigned_t value)
    {
        m_Writer.Unsigned(value);
        return true;
    }
    bool number_float(number_float_t value, const string_t&)
    {
        m_Writer.Double(value);
        return true;
    }
    bool string(string_t& value)
    {
        m_Writer.String(value);
        return true;
    }
    bool binary(binary_t&) { return false; } // JSON text holds none
    bool key(string_t& name)
    {
        Level& level = m_Levels[m_Depth - 1];
        const std::string_view previous =
            level.members.empty() ? std::string_view() : KeyOf(level, level.members.back());
        if (!level.members.empty() && !(previous < std::string_view(name)))
            level.rearrange = true;
        level.members.push_back({level.names.size(), name.size(), m_Writer.Size()});
        level.names += name;
        m_Writer.Key(name);
        return true;
    }
    bool start_object(std::size_t)
    {
        if (!Open(true))
            return false;
        m_Writer.BeginObject();
        m_Levels[m_Depth - 1].contentStart = m_Writer.Size();
        return true;
    }
    bool end_object()
    {
        Level& level = m_Levels[m_Depth - 1];
        if (level.rearrange)
        {
            // Objects nested in disordered objects are moved once per level; a document built to
            // move its bulk at every level is handed back to the tree-building path instead.
            m_Moved += m_Writer.Size() - level.contentStart;
            if (m_Moved > m_MoveBudget)
            {
                m_OverBudget = true;
                return false;
            }
            m_Writer.Flush();
            Rearrange(level);
        }
        m_Writer.EndObject();
        --m_Depth;
        return true;
    }
    bool start_array(std::size_t)
    {
        if (!Open(false))
            return false;
        m_Writer.BeginArray();
        return true;
    }
    bool end_array()
    {
        m_Writer.EndArray();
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

    // Puts out what the writer still holds.
    void Finish() { m_Writer.Flush(); }
    bool TooDeep() const { return m_TooDeep; }
    bool OverBudget() const { return m_OverBudget; }
    const std::string& Error() const { return m_Error; }

private:
    struct Member
    {
        size_t nameOffset; // in the level's names
        size_t nameLength;
        size_t start; // of the member's text in the output, its comma included
    };

    // One open container. Levels are kept after they close so their buffers are reused.
    struct Level
    {
        bool rearrange = false;
        size_t contentStart = 0;
        std::vector<Member> members;
        std::string names;
    };

    static std::string_view KeyOf(const Level& level, const Member& member)
    {
        return std::string_view(level.names).substr(member.nameOffset, member.nameLength);
    }

    bool Open(bool isObject)
    {
        if (m_Depth >= static_cast<size_t>(m_MaxDepth))
        {
            m_TooDeep = true;
            return false;
        }
        if (m_Depth == m_Levels.size())
            m_Levels.emplace_back();
        Level& level = m_Levels[m_Depth++];
        if (isObject)
        {
            level.rearrange = false;
            level.members.clear();
            level.names.clear();
        }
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
            const size_t from = members[index].start + (index > 0 ? 1 : 0); // after its comma
            const size_t to = index + 1 < members.size() ? members[index + 1].start : end;
            if (!first)
                m_Out.push_back(',');
            first = false;
            m_Out.append(m_Scratch, from - level.contentStart, to - from);
        }
    }

    std::string& m_Out;
    JsonWriter m_Writer;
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
    writer.Finish();
    compact = std::move(out);
    return true;
}
