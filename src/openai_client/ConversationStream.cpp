// The streamed-reply side of Conversation: server-sent event lines turned into one message.
#include "openai_client/Conversation.h"

#include "core/JsonNesting.h"

namespace aiclient
{
using nlohmann::json;

namespace
{
constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kEndMarker = "data: [DONE]";

// Null, [] and {} carry nothing; a string, even an empty one, does.
bool Blank(const json& value) { return value.is_null() || ((value.is_array() || value.is_object()) && value.empty()); }

std::string_view Payload(std::string_view line)
{
    return line.substr(0, kDataPrefix.size()) == kDataPrefix ? line.substr(kDataPrefix.size()) : line;
}

// An unterminated piece that already reads as a whole event: the end marker or a complete JSON
// object, which no cut short line can be. A stream whose last line lacks its line feed still ends.
bool IsWholeLine(std::string_view piece)
{
    if (piece == kEndMarker)
        return true;
    const std::string_view payload = Payload(piece);
    json value;
    return !payload.empty() && payload.front() == '{' && TryParseJsonWithinNesting(payload, value) && value.is_object();
}
} // namespace

bool Conversation::AppendStreamData(std::string data) &
{
    std::string delta;
    bool completed = false;
    return ParseStreamData(std::move(data), delta, completed);
}

bool Conversation::AppendStreamData(std::string data, std::string& delta, bool& completed) &
{
    return ParseStreamData(std::move(data), delta, completed);
}

json& Conversation::PendingMessage()
{
    json& messages = m_Document["messages"];
    if (messages.empty() || !messages.back().contains("pending"))
        messages.push_back(json{{"content", ""}, {"pending", true}, {"role", ""}});
    return messages.back();
}

bool Conversation::ParseStreamData(std::string data, std::string& delta, bool& completed)
{
    if (data.empty())
        return false;
    if (!m_Remainder.empty())
    {
        data.insert(0, m_Remainder);
        m_Remainder.clear();
    }
    // Only lines ended by a line feed are read; the piece after the last one waits for the rest of
    // its line, so the same stream gives the same reply wherever its pieces were cut.
    const std::string_view text(data);
    const size_t lastFeed = text.rfind('\n');
    const std::string_view lines =
        lastFeed == std::string_view::npos ? std::string_view() : text.substr(0, lastFeed + 1);
    std::string_view tail = lastFeed == std::string_view::npos ? text : text.substr(lastFeed + 1);
    const bool tailIsLine = !tail.empty() && IsWholeLine(tail);
    if (!tail.empty() && !tailIsLine && tail.size() <= kMaxStreamLine)
        m_Remainder = std::string(tail);

    bool handled = false;
    bool stop = false;
    auto handle = [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            return;
        handled = true;
        HandleStreamLine(line, delta, completed, stop);
    };
    for (size_t start = 0; start < lines.size() && !stop;)
    {
        const size_t end = lines.find('\n', start);
        handle(lines.substr(start, end - start));
        start = end + 1;
    }
    if (tailIsLine && !stop)
        handle(tail);
    if (stop)
        return false;
    // Data holding only a part of a line is taken, waiting for the rest; blank lines alone are not.
    return handled || !m_Remainder.empty();
}

void Conversation::HandleStreamLine(std::string_view line, std::string& delta, bool& completed, bool& stop)
{
    json& pending = PendingMessage();
    if (line == kEndMarker)
    {
        pending.erase("pending");
        completed = true;
        return;
    }
    json event;
    // Lines that are not JSON (comments, event names) carry no part of the reply.
    if (!TryParseJsonWithinNesting(Payload(line), event))
        return;
    if (!event.is_object() || !event.contains("choices"))
    {
        stop = true;
        return;
    }
    // An event without choices (usage totals, content-filter notes) has no text either.
    const json& choices = event.at("choices");
    if (!choices.is_array() || choices.empty())
        return;
    const json& choice = choices.front();
    if (!choice.is_object() || !choice.contains("delta") || Blank(choice.at("delta")))
        return;
    const json& piece = choice.at("delta");
    if (piece.contains("role"))
        pending["role"] = piece.at("role");
    if (piece.contains("content"))
    {
        const json& content = piece.at("content");
        if (!Blank(content))
        {
            const std::string& text = content.get_ref<const std::string&>();
            pending["content"].get_ref<std::string&>() += text;
            delta += text;
        }
        if (m_FunctionCall)
            ClearFunctionCall();
    }
    if (!piece.contains("function_call") || Blank(piece.at("function_call")))
        return;
    const json& call = piece.at("function_call");
    if (call.contains("name"))
    {
        if (!Blank(call.at("name")) && !pending.contains("function_call"))
        {
            m_Document["function_call"] = json{{"name", call.at("name")}};
            m_FunctionCall = true;
        }
    }
    else if (call.contains("arguments") && !Blank(call.at("arguments")))
    {
        json& recorded = m_Document["function_call"];
        if (recorded.contains("arguments"))
            recorded["arguments"].get_ref<std::string&>() += call.at("arguments").get_ref<const std::string&>();
        else
            recorded["arguments"] = call.at("arguments");
    }
}
} // namespace aiclient
