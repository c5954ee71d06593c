#include "core/RegularFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(RegularFile, ReadsRegularFilesAndLinksToThemWithinTheCap)
{
    TempDir dir;
    const std::string content(200000, 'x');
    fs::path file = dir.WriteFile("data.txt", content);
    fs::create_symlink(file, dir / "link.txt");
    dir.WriteFile("empty.txt", "");

    std::string text;
    ASSERT_TRUE(ReadRegularFile(file, content.size(), text));
    EXPECT_EQ(text, content);
    ASSERT_TRUE(ReadRegularFile(dir / "link.txt", content.size(), text));
    EXPECT_EQ(text, content);
    ASSERT_TRUE(ReadRegularFile(dir / "empty.txt", 0, text));
    EXPECT_EQ(text, "");
}

TEST(RegularFile, RefusesWhatIsNoRegularFileOrTooLargeWithoutReadingIt)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_directories(dir / "directory");
    dir.WriteFile("big.txt", std::string(1025, 'b'));

    struct Case
    {
        const char* name;
        std::string reason;
        bool notFound;
        RegularFileFailure failure;
    };
    const Case cases[] = {
        {"fifo", "not a regular file", false, RegularFileFailure::NotRegular},
        {"zero", "not a regular file", false, RegularFileFailure::NotRegular},
        {"directory", "not a regular file", false, RegularFileFailure::NotRegular},
        {"big.txt", "file is larger than 1 KiB", false, RegularFileFailure::TooLarge},
        {"missing", "No such file or directory", true, RegularFileFailure::CannotOpen},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string text = "kept";
        std::string reason;
        bool notFound = !c.notFound;
        RegularFileFailure failure = RegularFileFailure::None;
        EXPECT_FALSE(ReadRegularFile(dir / c.name, 1024, text, &reason, &notFound, &failure));
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(notFound, c.notFound);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(text, "kept");
    }
}

TEST(RegularFile, AFileWithoutAKnownSizeIsStillCappedWhileItIsRead)
{
    // Files under /proc report a size of 0 and deliver their content only when read.
    std::string text;
    std::string reason;
    EXPECT_FALSE(ReadRegularFile("/proc/self/maps", 8, text, &reason));
    EXPECT_EQ(reason, "file is larger than 8 bytes");
    EXPECT_TRUE(ReadRegularFile("/proc/self/maps", 1 << 24, text));
    EXPECT_FALSE(text.empty());
}

TEST(RegularFile, ALinkIsReadOnlyWhereLinksAreFollowed)
{
    TempDir dir;
    const fs::path file = dir.WriteFile("data.txt", "data");
    fs::create_symlink(file, dir / "link.txt");
    std::string text = "kept";
    std::string reason;
    RegularFileFailure failure = RegularFileFailure::None;
    EXPECT_FALSE(ReadRegularFile(dir / "link.txt", 100, text, &reason, nullptr, &failure, nullptr, FileLinks::Refuse));
    EXPECT_EQ(reason, "a symbolic link");
    EXPECT_EQ(failure, RegularFileFailure::NotRegular);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(ReadRegularFile(file, 100, text, nullptr, nullptr, nullptr, nullptr, FileLinks::Refuse));
    EXPECT_EQ(text, "data");
}
