#include "assistant/ChatLog.h"

#include "core/RegularFile.h"
#include "core/UtcTime.h"

std::string ChatLog::FileNameFor(std::time_t now) { return "openai_chat_" + FormatUtcTime(now, "%Y%m%d") + ".log"; }

std::string ChatLog::LineFor(std::time_t now, const std::string& conversationId, const std::string& role,
                             const std::string& text)
{
    return "[" + FormatUtcTime(now, "%Y-%m-%d %H:%M:%S") + "] [" + conversationId + "] [" + role + "] " + text + "\n";
}

void ChatLog::Append(const std::filesystem::path& directory, const std::string& conversationId, const std::string& role,
                     const std::string& text)
{
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    const std::time_t now = std::time(nullptr);
    // Every message of a chat passes here: one write on a plain descriptor, no stream to set up.
    // The log is a courtesy copy: a line that cannot be added is dropped, the chat goes on.
    (void)AppendToRegularFile(directory / FileNameFor(now), LineFor(now, conversationId, role, text));
}
