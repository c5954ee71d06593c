#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "openai_client/EventStream.h"
#include "openai_client/Export.h"
#include "openai_client/Functions.h"
#include "openai_client/Response.h"

namespace aiclient
{
// A chat transcript in the form the chat-completion request sends: {"messages": [...]}, oldest
// first, with the functions offered to the model and the function call the last reply asked for.
// Replies are added whole (Update) or from streamed data (AppendStreamData). Not for use from two
// threads at once.
class AICLIENT_API Conversation
{
public:
    Conversation();
    // The copy starts with no half-received stream line.
    Conversation(const Conversation& other);
    Conversation& operator=(const Conversation& other);
    Conversation(Conversation&&) = default;
    Conversation& operator=(Conversation&&) = default;

    bool AddUserData(std::string_view content) &;
    bool AddUserData(std::string_view content, std::string_view name) &;
    // Appends a message of a role the API takes ("user", "assistant" or "system"), as a saved
    // transcript holds it; refused for another role or empty content.
    bool AddMessage(std::string_view role, std::string_view content) &;
    // Appends a system message; refused when any message already is one.
    bool SetSystemData(std::string_view content) &;
    bool ChangeFirstSystemMessage(std::string_view content) &;
    bool PopSystemData() &;
    bool PopUserData() &;
    bool PopLastResponse() &;

    std::string GetLastResponse() const&;
    bool LastResponseIsFunctionCall() const&;
    std::string GetLastFunctionCallName() const&;
    std::string GetLastFunctionCallArguments() const&;

    // Appends the reply of a chat-completion response (its first choice), a {"message": ...}
    // object or a bare message; false when none is there. Text that is not JSON raises the JSON
    // library's parse error.
    bool Update(std::string_view reply) &;
    bool Update(const Response& response) &;

    // Feeds a piece of a streamed reply (server-sent event lines "data: {...}"), which may end
    // anywhere: a line ends only at its line end ("\n", "\r\n" or "\r"), so the same bytes give
    // the same reply however they are cut. The deltas of the first choice (index 0) build one
    // assistant message, marked "pending" until the line "data: [DONE]"; bytes that are not UTF-8
    // become U+FFFD. delta receives the new reply text; completed is set at the end marker. False
    // for empty data and for an event that is not a reply (an error), which stops the reading.
    bool AppendStreamData(std::string data) &;
    bool AppendStreamData(std::string data, std::string& delta, bool& completed) &;

    // {"functions": [...], "messages": [...]} indented by four spaces; functions only when set.
    std::string Export() const&;
    // Replaces the messages (and the functions, when the text has them) from an export.
    bool Import(std::string_view text) &;
    // Remembers that the conversation is now as its export shows it, so that ExportAfter can
    // write only the messages added later.
    void MarkExported() &;
    // The export, written from `earlier`, this conversation's export when MarkExported was last
    // called: when messages were only added since, they are written after the earlier text
    // instead of writing every message again. Otherwise (any other change, no mark, a text that
    // does not end as an export does) the same as Export().
    std::string ExportAfter(std::string_view earlier) const&;
    // ExportAfter in place: when messages were only added since the mark and `text` ends as an
    // export does, writes them into `text` (a cost of what was added, whatever the conversation's
    // length) and returns true; otherwise leaves `text` as it was and returns false.
    bool AppendExportTo(std::string& text) const&;
    // Drops what an export leaves out (the last reply's function call, a half-received stream
    // line): the conversation is then what a fresh one importing its own export would be, without
    // writing and reading the text.
    void DropUnexported() &;
    std::string GetRawConversation() const&;
    const nlohmann::json& GetJSON() const&;

    bool SetFunctions(Functions functions) &;
    bool HasFunctions() const& { return m_Functions.has_value(); }
    void PopFunctions() &;
    std::string GetRawFunctions() const&;
    // Raises std::bad_optional_access when no functions are set.
    const nlohmann::json& GetFunctionsJSON() const&;

    // The longest stream line kept while it waits for its end; a longer one is dropped.
    static constexpr size_t kMaxStreamLine = 16 * 1024 * 1024;

    // Whether the last message is a streamed reply still waiting for its end marker.
    bool HasPendingReply() const&;

private:
    bool ParseStreamData(std::string data, std::string& delta, bool& completed);
    void HandleStreamLine(std::string_view line, std::string& delta, bool& completed, bool& stop);
    nlohmann::json& PendingMessage();
    bool PopLastWithRole(const char* role);
    void ClearFunctionCall();
    // A message already there is about to change: an export marked before holds its old form.
    void ChangingMessage(size_t index);

    nlohmann::json m_Document;
    std::optional<nlohmann::json> m_Functions;
    bool m_FunctionCall = false;
    EventStreamReader m_Stream{kMaxStreamLine};
    // How many messages the export marked by MarkExported held (the messages before it unchanged
    // since); kNoMark when there is no such export.
    static constexpr size_t kNoMark = static_cast<size_t>(-1);
    size_t m_ExportedMessages = kNoMark;
};
} // namespace aiclient
