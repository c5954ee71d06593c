#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
