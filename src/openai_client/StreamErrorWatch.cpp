#include "openai_client/StreamErrorWatch.h"

#include "core/JsonNesting.h"
#include "openai_client/ApiError.h"
#include "openai_client/Utf8Repair.h"

namespace aiclient
{
void StreamErrorWatch::Feed(std::string_view piece)
{
    m_Reader.Feed(piece, [this](std::string_view line) {
        Line(line);
        return true;
    });
}

void StreamErrorWatch::Line(std::string_view line)
{
    if (line.empty())
    {
        m_Event.clear();
        return;
    }
    const EventStreamReader::Field field = EventStreamReader::SplitField(line);
    if (field.name == "event")
    {
        m_Event = std::string(field.value);
        return;
    }
    if (field.name != "data")
        return;
    const bool errorEvent = m_Event == "error";
    // Most lines are reply deltas: only those that can be an error are parsed.
    if (!errorEvent && field.value.find("\"error\"") == std::string_view::npos)
        return;
    nlohmann::json event;
    const std::string text = WithReplacementCharacters(field.value);
    const bool parsed = TryParseJsonWithinNesting(text, event);
    // The stream itself arrived with status 200; the error is the API's all the same.
    const exception::ErrorDetails details{200, {}, {}, std::nullopt};
    if (parsed && event.is_object() && event.contains("error"))
        ThrowApiError(event.at("error"), details, m_Location);
    if (errorEvent)
        ThrowApiError(parsed ? event : nlohmann::json(text), details, m_Location);
}
} // namespace aiclient
