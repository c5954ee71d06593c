/*
 * Keeps a chat transcript as a JSON document and turns it into text and back. Messages added by
 * the caller, taken from a whole reply by Update or read by Import end up in the "messages" array
 * of m_Document; the last reply's function call sits beside that array, and the functions on offer
 * in m_Functions. MarkExported notes how many messages an export held, so that AppendExportTo can
 * extend that text with just the later ones. Code that alters or removes a message calls
 * ChangingMessage first, because an older export may already show it.
 */
#include "openai_client/Conversation.h"

#include <algorithm>

#include "core/JsonNesting.h"
#include "openai_client/Utf8Repair.h"

namespace aiclient
{
using nlohmann::json;

namespace
{
// With the replace handler, a string that is not valid UTF-8 is written with U+FFFD; the library's
// default handler would throw instead.
std::string Write(const json& document) { return document.dump(4, ' ', false, json::error_handler_t::replace); }

// A message's role as text; a message without one raises the JSON library's type error.
const std::string& RoleOf(const json& message)
{
    // Static because the returned reference must not point at a temporary; get_ref on this null
    // value is what raises the type error.
    static const json kNone;
    const json& role = (message.is_object() && message.contains("role")) ? message.at("role") : kNone;
    return role.get_ref<const std::string&>();
}

// The reply a chat answer carries: its first choice's message, a "message" member, or the object
// itself when it is a message.
const json* FindReply(const json& root)
{
    // The result points into root, so root must outlive it. Once "choices" is present it decides
    // alone: an empty list gives null even if a "message" member stands beside it.
    if (!root.is_object())
        return nullptr;
    if (root.contains("choices"))
    {
        const json& choices = root.at("choices");
        if (!choices.is_array() || choices.empty())
            return nullptr;
        const json& first = choices.front();
        return (first.is_object() && first.contains("message")) ? &first.at("message") : nullptr;
    }
    if (root.contains("message"))
        return &root.at("message");
    if (root.contains("role") && root.contains("content"))
        return &root;
    return nullptr;
}
} // namespace

Conversation::Conversation() : m_Document({{"messages", json::array()}}) {}

Conversation::Conversation(const Conversation& other)
    : m_Document(other.m_Document),
      m_Functions(other.m_Functions),
      m_FunctionCall(other.m_FunctionCall),
      m_ExportedMessages(other.m_ExportedMessages)
{
}

Conversation& Conversation::operator=(const Conversation& other)
{
    // Without this test, assigning a conversation to itself would clear its own half-received
    // stream line.
    if (this != &other)
    {
        m_Document = other.m_Document;
        m_Functions = other.m_Functions;
        m_FunctionCall = other.m_FunctionCall;
        // The mark may be copied because the messages it counts were copied with it.
        m_ExportedMessages = other.m_ExportedMessages;
        m_Stream.Clear();
    }
    return *this;
}

bool Conversation::AddUserData(std::string_view content) &
{
    if (content.empty())
        return false;
    // Adding at the end leaves the export mark valid, since the messages it counts stay as they
    // were.
    m_Document["messages"].push_back(json{{"content", content}, {"role", "user"}});
    return true;
}

bool Conversation::AddUserData(std::string_view content, std::string_view name) &
{
    if (content.empty())
        return false;
    // Only the content is checked; an empty name is stored as given.
    m_Document["messages"].push_back(json{{"content", content}, {"name", name}, {"role", "user"}});
    return true;
}

bool Conversation::AddMessage(std::string_view role, std::string_view content) &
{
    if (content.empty() || (role != "user" && role != "assistant" && role != "system"))
        return false;
    m_Document["messages"].push_back(json{{"content", content}, {"role", role}});
    return true;
}

bool Conversation::SetSystemData(std::string_view content) &
{
    if (content.empty())
        return false;
    json& messages = m_Document["messages"];
    // The whole list is searched, but the new message goes to the end. ChangeFirstSystemMessage
    // and PopSystemData look at the first message alone, so they find this one only if it was
    // added to an empty conversation.
    for (const json& message : messages)
    {
        if (RoleOf(message) == "system")
            return false;
    }
    messages.push_back(json{{"content", content}, {"role", "system"}});
    return true;
}

bool Conversation::ChangeFirstSystemMessage(std::string_view content) &
{
    json& messages = m_Document["messages"];
    if (content.empty() || messages.empty() || RoleOf(messages.front()) != "system")
        return false;
    ChangingMessage(0);
    messages.front()["content"] = content;
    return true;
}

bool Conversation::PopSystemData() &
{
    json& messages = m_Document["messages"];
    if (messages.empty() || RoleOf(messages.front()) != "system")
        return false;
    ChangingMessage(0);
    messages.erase(0);
    return true;
}

bool Conversation::PopLastWithRole(const char* role)
{
    json& messages = m_Document["messages"];
    if (messages.empty() || RoleOf(messages.back()) != role)
        return false;
    // Called before the erase, while the index still names the message. With a mark of 3 and 4
    // messages, index 3 was never exported and the mark stays; with 3 messages, index 2 was, and
    // the mark is dropped.
    ChangingMessage(messages.size() - 1);
    messages.erase(messages.size() - 1);
    return true;
}

bool Conversation::PopUserData() & { return PopLastWithRole("user"); }

bool Conversation::PopLastResponse() & { return PopLastWithRole("assistant"); }

// Empty text can also mean a reply with empty content, such as a function call whose null content
// Update stored as "". LastResponseIsFunctionCall tells that case apart.
std::string Conversation::GetLastResponse() const&
{
    const json& messages = m_Document.at("messages");
    if (messages.empty())
        return "";
    const json& last = messages.back();
    if (!last.is_object() || !last.contains("role") || !last.contains("content") || last.at("role") != "assistant")
        return "";
    return last.at("content").get<std::string>();
}

bool Conversation::LastResponseIsFunctionCall() const& { return m_FunctionCall; }

bool Conversation::HasPendingReply() const&
{
    const json& messages = m_Document.at("messages");
    // The presence of the key counts, not its value: PendingMessage adds it and the end marker of
    // the stream erases it.
    return !messages.empty() && messages.back().is_object() && messages.back().contains("pending");
}

std::string Conversation::GetLastFunctionCallName() const&
{
    if (!m_Document.contains("function_call") || !m_Document.at("function_call").contains("name"))
        return "";
    return m_Document.at("function_call").at("name").get<std::string>();
}

std::string Conversation::GetLastFunctionCallArguments() const&
{
    if (!m_Document.contains("function_call") || !m_Document.at("function_call").contains("arguments"))
        return "";
    return m_Document.at("function_call").at("arguments").get<std::string>();
}

// The mark is a count, so messages 0 to m_ExportedMessages - 1 are in the marked export. A change
// at or past that count leaves the export a true beginning of the conversation.
void Conversation::ChangingMessage(size_t index)
{
    if (m_ExportedMessages != kNoMark && index < m_ExportedMessages)
        m_ExportedMessages = kNoMark;
}

// Member and flag are cleared together, so that the name and arguments getters return empty text
// once the flag is down.
void Conversation::ClearFunctionCall()
{
    m_Document.erase("function_call");
    m_FunctionCall = false;
}

bool Conversation::Update(std::string_view reply) &
{
    // The previous reply's call is forgotten whatever this one holds.
    if (m_FunctionCall)
        ClearFunctionCall();
    if (reply.empty())
        return false;
    // Invalid bytes are replaced first because the JSON parser rejects text that is not UTF-8. A
    // parse error leaves here before a message is added.
    const json root = ParseJsonWithinNesting(WithReplacementCharacters(reply));
    const json* message = FindReply(root);
    if (!message || !message->is_object() || !message->contains("role") || !message->contains("content"))
        return false;
    const json& content = message->at("content");
    // Just content and role are kept from the reply. Null content becomes "" so that
    // GetLastResponse can read it as a string.
    m_Document["messages"].push_back(
        json{{"content", content.is_null() ? json("") : content}, {"role", message->at("role")}});
    if (message->contains("function_call"))
    {
        const json& call = message->at("function_call");
        // Starts as an empty object, so a call without a name or arguments is still recorded and
        // the getters find nothing to return.
        json recorded = json::object();
        if (call.is_object() && call.contains("name"))
            recorded["name"] = call.at("name");
        if (call.is_object() && call.contains("arguments"))
            recorded["arguments"] = call.at("arguments");
        m_Document["function_call"] = std::move(recorded);
        m_FunctionCall = true;
    }
    return true;
}

bool Conversation::Update(const Response& response) & { return Update(response.content); }

std::string Conversation::Export() const&
{
    // The library's default object type sorts its keys, which puts "functions" ahead of
    // "messages". AppendExportTo depends on the messages being the last member.
    json document = json::object();
    if (m_Functions)
        document["functions"] = m_Functions->at("functions");
    document["messages"] = m_Document.at("messages");
    return Write(document);
}

bool Conversation::Import(std::string_view text) &
{
    if (text.empty())
        return false;
    // Parsed in full before anything is replaced, so text that fails to parse leaves the
    // conversation unchanged.
    const json root = ParseJsonWithinNesting(text);
    if (!root.is_object() || !root.contains("messages"))
        return false;
    m_Document["messages"] = root.at("messages");
    if (root.contains("functions"))
        m_Functions = json{{"functions", root.at("functions")}};
    // The messages are new, so the old count says nothing about them; MarkExported must be called
    // again before an export can be extended.
    m_ExportedMessages = kNoMark;
    return true;
}

// Only the count is stored, and the caller keeps the text. Zero is a real mark, for an export
// without messages, and differs from kNoMark.
void Conversation::MarkExported() & { m_ExportedMessages = m_Document.at("messages").size(); }

namespace
{
// An export ends with the messages' closing bracket: "[]" when it held none.
constexpr std::string_view kExportClose = "\n    ]\n}";
constexpr std::string_view kEmptyExportClose = "[]\n}";
} // namespace

std::string Conversation::ExportAfter(std::string_view earlier) const&
{
    const size_t before = m_ExportedMessages;
    // Tested here as well as in AppendExportTo, so that a long earlier text is not copied when it
    // cannot be extended.
    if (before == kNoMark || before > m_Document.at("messages").size())
        return Export();
    std::string text(earlier);
    if (!AppendExportTo(text))
        return Export();
    return text;
}

bool Conversation::AppendExportTo(std::string& text) const&
{
    const json& messages = m_Document.at("messages");
    const size_t before = m_ExportedMessages;
    if (before == kNoMark || before > messages.size())
        return false;
    if (before == messages.size())
        return true;
    // The old export's message count decides its ending. From none, "[]\n}" is cut and "[\n" opens
    // the list; otherwise "\n    ]\n}" is cut, the text then ends with the last message's brace,
    // and ",\n" follows it.
    const std::string_view close = before == 0 ? kEmptyExportClose : kExportClose;
    if (text.size() < close.size() || std::string_view(text).substr(text.size() - close.size()) != close)
        return false;

    // The text is first altered here, after the last check that can refuse, which keeps it
    // untouched when false is returned.
    text.resize(text.size() - close.size());
    text += before == 0 ? "[\n" : ",\n";
    for (size_t i = before; i < messages.size(); ++i)
    {
        if (i > before)
            text += ",\n";
        // Written alone, then indented to its depth in the document (two levels of four spaces);
        // line breaks inside strings are escaped, so each line break is the writer's own.
        const std::string message = Write(messages[i]);
        size_t lineStart = 0;
        while (lineStart <= message.size())
        {
            // A failed find gives npos, which min turns into the message's size, marking the last
            // line. For a message with content and role, the two braces are indented by 8 spaces
            // and the members by 8 + 4 = 12.
            const size_t lineEnd = std::min(message.find('\n', lineStart), message.size());
            text.append(8, ' ');
            text.append(message, lineStart, lineEnd - lineStart);
            if (lineEnd == message.size())
                break;
            text += '\n';
            lineStart = lineEnd + 1;
        }
    }
    text += kExportClose;
    return true;
}

void Conversation::DropUnexported() &
{
    // Moved, not copied: the messages may be long.
    json messages = std::move(m_Document.at("messages"));
    m_Document = json::object();
    m_Document["messages"] = std::move(messages);
    if (m_Functions)
    {
        // SetFunctions stores the whole document it was given, while an export holds only its
        // "functions" member, so the rest is dropped here.
        json functions = std::move(m_Functions->at("functions"));
        m_Functions = json::object();
        (*m_Functions)["functions"] = std::move(functions);
    }
    m_FunctionCall = false;
    m_Stream.Clear();
}

// Unlike Export, this writes the last function call too, and leaves out the functions on offer.
std::string Conversation::GetRawConversation() const& { return Write(m_Document); }

const json& Conversation::GetJSON() const& { return m_Document; }

bool Conversation::SetFunctions(Functions functions) &
{
    const json& document = functions.GetJSON();
    if (!document.contains("functions") || !document.at("functions").is_array() || document.at("functions").empty())
        return false;
    // A copy, because document refers into the parameter, which ends with this call.
    m_Functions = document;
    // Functions are written before the messages, and AppendExportTo rewrites only the end of a
    // text, so an older export cannot be extended to show them.
    m_ExportedMessages = kNoMark;
    return true;
}

void Conversation::PopFunctions() &
{
    m_Functions.reset();
    m_ExportedMessages = kNoMark;
}

std::string Conversation::GetRawFunctions() const& { return m_Functions ? Write(*m_Functions) : std::string(); }

const json& Conversation::GetFunctionsJSON() const& { return m_Functions.value(); }
} // namespace aiclient
