#pragma once

#include <ctime>
#include <filesystem>
#include <string>

// The assistant's daily chat transcript, openai_chat_%Y%m%d.log (UTC date) in a logs directory:
// one "[time] [conversation] [role] text" line per message, appended.
class ChatLog
{
public:
    static std::string FileNameFor(std::time_t now);
    static std::string LineFor(std::time_t now, const std::string& conversationId, const std::string& role,
                               const std::string& text);
    // Creates the directory when missing (a failure raises the file-system error); a file that
    // cannot be opened loses the entry without a word, as the chat goes on.
    static void Append(const std::filesystem::path& directory, const std::string& conversationId,
                       const std::string& role, const std::string& text);
};
