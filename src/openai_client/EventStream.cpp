/*
 * Resets the line reader and splits finished lines into name and value.
 */
#include "openai_client/EventStream.h"

namespace aiclient
{
void EventStreamReader::Clear()
{
    m_Line.clear();
    m_AfterCarriageReturn = false;
    m_Skipping = false;
}

EventStreamReader::Field EventStreamReader::SplitField(std::string_view line)
{
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return {line, {}};
    // Only one space is dropped: "data:  x" gives " x". Both views point into line and last no
    // longer than its text.
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    return {line.substr(0, colon), value};
}
} // namespace aiclient
