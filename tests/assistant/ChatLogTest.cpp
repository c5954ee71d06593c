#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "assistant/ChatLog.h"
#include "support/TempDir.h"

namespace
{
namespace fs = std::filesystem;
} // namespace

TEST(ChatLogTest, FileNameAndLineAreInUtc)
{
    // 2026-01-01 23:30:00 UTC; the names must not follow the local zone.
    const std::time_t moment = 1767310200;
    EXPECT_EQ(ChatLog::FileNameFor(moment), "openai_chat_20260101.log");
    EXPECT_EQ(ChatLog::LineFor(moment, "conv_1", "user", "hi"), "[2026-01-01 23:30:00] [conv_1] [user] hi\n");
    EXPECT_EQ(ChatLog::LineFor(moment, "conv_1", "assistant", ""), "[2026-01-01 23:30:00] [conv_1] [assistant] \n");
}

TEST(ChatLogTest, AppendsInOrderToTodaysFileCreatingTheDirectory)
{
    TempDir dir;
    const fs::path logs = dir.Path() / "cache" / "logs";
    ChatLog::Append(logs, "conv_1", "user", "first\nsecond\nthird");
    ChatLog::Append(logs, "conv_1", "assistant", "reply");
    // The two appends may straddle midnight UTC; read whichever files they made.
    std::string text;
    for (const auto& entry : fs::directory_iterator(logs))
        text += ReadFileText(entry.path());
    const size_t first = text.find("] [conv_1] [user] first\nsecond\nthird\n");
    const size_t reply = text.find("] [conv_1] [assistant] reply\n");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(reply, std::string::npos) << text;
    EXPECT_LT(first, reply);
    EXPECT_EQ(text.rfind("[", first), 0u);
}

// A FIFO or a link where today's log would be is left alone: the chat neither waits on it nor
// writes through it.
TEST(ChatLogTest, AFifoOrALinkInPlaceOfTheLogIsNotWrittenOrWaitedOn)
{
    TempDir dir;
    const fs::path logs = dir.Path() / "logs";
    fs::create_directories(logs);
    const fs::path today = logs / ChatLog::FileNameFor(std::time(nullptr));
    ASSERT_EQ(::mkfifo(today.c_str(), 0600), 0);
    ChatLog::Append(logs, "conv_1", "user", "not into the fifo"); // returns: nothing blocks
    EXPECT_TRUE(fs::is_fifo(today));

    fs::remove(today);
    const fs::path elsewhere = dir.WriteFile("elsewhere.txt", "kept\n");
    fs::create_symlink(elsewhere, today);
    ChatLog::Append(logs, "conv_1", "user", "not through the link");
    EXPECT_EQ(ReadFileText(elsewhere), "kept\n");
}
