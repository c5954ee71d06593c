#pragma once

#include <string>
#include <vector>

#include "assistant/ConversationMessage.h"

// The texts of the chat window's exports: a conversation as CSV, JSON or plain text, and one
// message's text as plain text, JSON or CSV. Pure functions of their input; writing the file is
// WriteExport's.
class ChatExport
{
public:
    // Structure of a conversation export; any other value counts as Messages.
    enum Structure
    {
        Messages = 0,
        Conversation = 1,
    };
    // Format of a conversation export; any other value counts as Text.
    enum Format
    {
        Csv = 0,
        Json = 1,
        Text = 2,
    };
    // Filters of the single-message save dialog, in the order it lists them.
    enum MessageFilter
    {
        TextFiles = 0,
        JsonFiles = 1,
        CsvFiles = 2,
    };

    static std::string GenerateCsv(const std::vector<ConversationMessage>& messages, bool includeConversation,
                                   const std::string& id, const std::string& title, const std::string& systemMessage);
    static std::string GenerateJson(const std::vector<ConversationMessage>& messages, bool includeConversation,
                                    const std::string& id, const std::string& title, const std::string& systemMessage);
    static std::string GenerateText(const std::vector<ConversationMessage>& messages, bool includeConversation,
                                    const std::string& id, const std::string& title, const std::string& systemMessage);
    // One message's text by the index of the filter the user chose (-1: none reported).
    static std::string GenerateSingleMessage(const std::string& text, int filterIndex);

    // A CSV field: quoted, with inner quotes doubled; commas and line breaks stay as they are.
    static std::string QuoteCsv(const std::string& text);
    // The filter name and extension of a conversation export's format.
    static const char* FilterName(int format);
    static const char* Extension(int format);
    // The name the save dialog proposes: the tab's title with blanks and slashes made "_", or
    // "chat_export", then the format's extension.
    static std::string DefaultFileName(const std::string& title, int format);

    // Writes the text in place of the file's earlier content, never leaving a half-written file;
    // logs "<operation> - Exported to: <path>" or why it failed, and returns whether it worked.
    static bool WriteExport(const std::string& operation, const std::string& path, const std::string& text);
};
