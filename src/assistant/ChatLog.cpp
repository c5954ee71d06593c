#include "assistant/ChatLog.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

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
    // Plain descriptor calls: every message of a chat passes here, and a stream's set-up costs more
    // than the line. The line goes to the kernel in one write, so it is whole once written.
    const std::filesystem::path file = directory / FileNameFor(std::time(nullptr));
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    const std::string line = LineFor(std::time(nullptr), conversationId, role, text);
    size_t done = 0;
    while (done < line.size())
    {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}
