#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace aiclient
{
// Cuts a server-sent event stream into lines, whatever its pieces' boundaries: a line ends only at
// "\n", "\r\n" or a lone "\r", and the same bytes give the same lines however they are split. Each
// byte is looked at once, so a long line costs linear time. A line longer than the limit is
// skipped up to its end instead of being kept.
class EventStreamReader
{
public:
    explicit EventStreamReader(size_t maxLine = 16 * 1024 * 1024) : m_MaxLine(maxLine) {}

    // Calls onLine(std::string_view) for every line the data completes, without its line end; an
    // onLine that returns false stops the reading (the rest of the data is dropped).
    template <class OnLine>
    bool Feed(std::string_view data, OnLine&& onLine);

    // Forgets a half-received line.
    void Clear();

    // "field: value" as the event-stream format reads it: the name before the first colon, the
    // value after it with one leading space dropped; a line without a colon is a name alone.
    struct Field
    {
        std::string_view name;
        std::string_view value;
    };
    static Field SplitField(std::string_view line);

private:
    std::string m_Line;
    size_t m_MaxLine;
    // The last piece ended in "\r": a "\n" that starts the next one belongs to that line end.
    bool m_AfterCarriageReturn = false;
    bool m_Skipping = false;
};

template <class OnLine>
bool EventStreamReader::Feed(std::string_view data, OnLine&& onLine)
{
    size_t at = 0;
    if (m_AfterCarriageReturn && !data.empty())
    {
        m_AfterCarriageReturn = false;
        if (data.front() == '\n')
            at = 1;
    }
    while (at < data.size())
    {
        const size_t end = data.find_first_of("\r\n", at);
        const std::string_view part =
            data.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (end == std::string_view::npos)
        {
            // Kept for the next piece, unless the line has grown past the limit.
            if (!m_Skipping && m_Line.size() + part.size() > m_MaxLine)
            {
                m_Skipping = true;
                m_Line.clear();
            }
            if (!m_Skipping)
                m_Line.append(part);
            return true;
        }
        bool go = true;
        if (m_Skipping)
            m_Skipping = false;
        else if (m_Line.empty())
            go = onLine(part);
        else
        {
            m_Line.append(part);
            go = onLine(std::string_view(m_Line));
            m_Line.clear();
        }
        at = end + 1;
        if (data[end] == '\r')
        {
            if (at == data.size())
                m_AfterCarriageReturn = true;
            else if (data[at] == '\n')
                ++at;
        }
        if (!go)
            return false;
    }
    return true;
}
} // namespace aiclient
