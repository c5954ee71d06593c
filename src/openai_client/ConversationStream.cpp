// The streamed-reply side of Conversation: server-sent event lines turned into one message.
#include "openai_client/Conversation.h"

#include "core/JsonNesting.h"
#include "openai_client/Utf8Repair.h"

namespace aiclient
{
using nlohmann::json;

namespace
{
// Null, [] and {} carry nothing; a string, even an empty one, does.
bool Blank(const json& value) { return value.is_null() || ((value.is_array() || value.is_object()) && value.empty()); }

// The choice the conversation follows: index 0 (a choice without an index counts as 0). With
// n > 1 the other choices' deltas arrive interleaved and are left out, as Update leaves them out.
const json* FirstChoice(const json& choices)
{
    if (!choices.is_array())
        return nullptr;
    for (const json& choice : choices)
    {
        if (!choice.is_object())
            continue;
        const auto index = choice.find("index");
        if (index == choice.end() || (index->is_number_integer() && index->get<int64_t>() == 0))
            return &choice;
    }
    return nullptr;
}

// Appends a piece of text when it is one; other values carry no text.
bool AppendText(json& target, const json& piece)
{
    if (!piece.is_string())
        return false;
    if (target.is_string())
        target.get_ref<std::string&>() += piece.get_ref<const std::string&>();
    else
        target = piece;
    return true;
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
    if (!HasPendingReply())
        messages.push_back(json{{"content", ""}, {"pending", true}, {"role", ""}});
    else
        ChangingMessage(messages.size() - 1);
    return messages.back();
}

bool Conversation::ParseStreamData(std::string data, std::string& delta, bool& completed)
{
    if (data.empty())
        return false;
    bool stop = false;
    m_Stream.Feed(data, [&](std::string_view line) {
        HandleStreamLine(line, delta, completed, stop);
        return !stop;
    });
    return !stop;
}

void Conversation::HandleStreamLine(std::string_view line, std::string& delta, bool& completed, bool& stop)
{
    // Blank lines, comments, event names and ids carry no part of the reply.
    const EventStreamReader::Field field = EventStreamReader::SplitField(line);
    if (field.name != "data")
        return;
    if (field.value == "[DONE]")
    {
        // Ends the pending reply; with none pending there is nothing to end.
        if (HasPendingReply())
        {
            ChangingMessage(m_Document["messages"].size() - 1);
            m_Document["messages"].back().erase("pending");
        }
        completed = true;
        return;
    }
    json event;
    if (!TryParseJsonWithinNesting(WithReplacementCharacters(field.value), event))
        return;
    if (!event.is_object() || !event.contains("choices"))
    {
        stop = true;
        return;
    }
    // An event without choices (usage totals, content-filter notes) has no text either.
    const json* choice = FirstChoice(event.at("choices"));
    if (!choice || !choice->contains("delta") || Blank(choice->at("delta")) || !choice->at("delta").is_object())
        return;
    const json& piece = choice->at("delta");
    json& pending = PendingMessage();
    if (piece.contains("role") && piece.at("role").is_string())
        pending["role"] = piece.at("role");
    if (piece.contains("content"))
    {
        const json& content = piece.at("content");
        if (AppendText(pending["content"], content))
            delta += content.get_ref<const std::string&>();
        if (m_FunctionCall)
            ClearFunctionCall();
    }
    if (!piece.contains("function_call") || !piece.at("function_call").is_object() || piece.at("function_call").empty())
        return;
    const json& call = piece.at("function_call");
    if (call.contains("name"))
    {
        if (call.at("name").is_string() && !pending.contains("function_call"))
        {
            m_Document["function_call"] = json{{"name", call.at("name")}};
            m_FunctionCall = true;
        }
    }
    else if (call.contains("arguments") && call.at("arguments").is_string())
    {
        AppendText(m_Document["function_call"]["arguments"], call.at("arguments"));
    }
}
} // namespace aiclient
