#include "assistant/ChatLog.h"

#include <fstream>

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
    std::filesystem::create_directories(directory);
    std::ofstream out(directory / FileNameFor(std::time(nullptr)), std::ios::app);
    if (!out)
        return;
    out << LineFor(std::time(nullptr), conversationId, role, text);
    out.flush();
}
