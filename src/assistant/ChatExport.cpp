/*
 * Turns chat messages into CSV, JSON or plain text and writes text to a file. The generators only
 * build strings, keep the messages in their given order and add the conversation's own data on
 * request. WriteExport is the one step that touches the disk; it stores the text it is given and
 * logs the outcome under the operation's name.
 */
#include "assistant/ChatExport.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "core/AtomicFile.h"
#include "core/Logger.h"

namespace
{
nlohmann::json MessagesAsJson(const std::vector<ConversationMessage>& messages)
{
    nlohmann::json array = nlohmann::json::array();
    // The nested braces make an object of name and value pairs. nlohmann::json sorts the keys, so
    // the order written here does not decide the output.
    for (const ConversationMessage& message : messages)
        array.push_back({{"content", message.content}, {"role", message.role}, {"timestamp", message.timestamp}});
    return array;
}

// Outside text (replies, typed text) that is not UTF-8 is written with replacement characters
// rather than failing the export.
std::string DumpIndented(const nlohmann::json& value)
{
    // The false keeps non-ASCII characters as UTF-8 instead of escaping them.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ShownRole(const std::string& role)
{
    if (role == "user")
        return "User";
    if (role == "assistant")
        return "Assistant";
    if (role == "system")
        return "System";
    return role;
}
} // namespace

// Each field is quoted, so commas and line breaks inside it need no handling of their own; only
// quotes are doubled. The text say "hi" becomes "say ""hi""".
std::string ChatExport::QuoteCsv(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text)
    {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string ChatExport::GenerateCsv(const std::vector<ConversationMessage>& messages, bool includeConversation,
                                    const std::string& id, const std::string& title, const std::string& systemMessage)
{
    std::string csv;
    if (includeConversation)
    {
        // The conversation forms a table of its own, one header and one row, and the blank line
        // parts it from the messages, whose columns differ.
        csv += "conversation_id,conversation_title,system_message\n";
        csv += QuoteCsv(id) + "," + QuoteCsv(title) + "," + QuoteCsv(systemMessage) + "\n";
        csv += "\n";
    }
    csv += "role,content,timestamp\n";
    for (const ConversationMessage& message : messages)
        csv += QuoteCsv(message.role) + "," + QuoteCsv(message.content) + "," + QuoteCsv(message.timestamp) + "\n";
    return csv;
}

std::string ChatExport::GenerateJson(const std::vector<ConversationMessage>& messages, bool includeConversation,
                                     const std::string& id, const std::string& title, const std::string& systemMessage)
{
    // The top level differs: a bare array without the conversation, an object holding that array
    // under messages with it.
    if (!includeConversation)
        return DumpIndented(MessagesAsJson(messages));
    const nlohmann::json value = {
        {"id", id}, {"messages", MessagesAsJson(messages)}, {"systemMessage", systemMessage}, {"title", title}};
    return DumpIndented(value);
}

std::string ChatExport::GenerateText(const std::vector<ConversationMessage>& messages, bool includeConversation,
                                     const std::string& id, const std::string& title, const std::string& systemMessage)
{
    std::string text;
    if (includeConversation)
    {
        text += "Conversation ID: " + id + "\n";
        text += "Title: " + title + "\n";
        if (!systemMessage.empty())
            text += "System Message: " + systemMessage + "\n";
        text += "\n" + std::string(50, '=') + "\n\n";
    }
    for (const ConversationMessage& message : messages)
    {
        text += "[" + ShownRole(message.role) + "] " + message.content + "\n";
        if (!message.timestamp.empty())
            text += "  (" + message.timestamp + ")\n";
        text += "\n";
    }
    return text;
}

// filterIndex is compared with JsonFiles and CsvFiles, not with the Csv and Json that FilterName
// and Extension take; any other value returns the text unchanged.
std::string ChatExport::GenerateSingleMessage(const std::string& text, int filterIndex)
{
    if (filterIndex == JsonFiles)
        return DumpIndented(nlohmann::json{{"content", text}});
    if (filterIndex == CsvFiles)
        return "content\n" + QuoteCsv(text) + "\n";
    return text;
}

// A format other than Csv and Json counts as text, as in Extension.
const char* ChatExport::FilterName(int format)
{
    return format == Csv ? "CSV Files" : format == Json ? "JSON Files" : "Text Files";
}

const char* ChatExport::Extension(int format) { return format == Csv ? "csv" : format == Json ? "json" : "txt"; }

std::string ChatExport::DefaultFileName(const std::string& title, int format)
{
    if (title.empty())
        return std::string("chat_export.") + Extension(format);
    std::string name = title;
    // Slashes would make the title name directories, so they become underscores: a/b c as CSV
    // gives a_b_c.csv.
    for (char& c : name)
        if (c == ' ' || c == '/' || c == '\\')
            c = '_';
    return name + "." + Extension(format);
}

// A failed write and an exception derived from std::exception both end as a logged error and
// false, so the caller needs to check only the result.
bool ChatExport::WriteExport(const std::string& operation, const std::string& path, const std::string& text)
{
    Logger& log = Logger::Instance();
    try
    {
        std::string error;
        if (!WriteFileAtomically(path, text, &error))
        {
            log.Error(operation + " - Failed to open file: " + path);
            if (!error.empty())
                log.Error(operation + " - " + error);
            return false;
        }
        log.Info(operation + " - Exported to: " + path);
        return true;
    }
    catch (const std::exception& e)
    {
        log.Error(operation + " - Exception: " + e.what());
        return false;
    }
}
