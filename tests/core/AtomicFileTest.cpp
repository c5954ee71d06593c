#include "core/AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesContentAndKeepsPermissions)
{
    TempDir dir;
    fs::path file = dir.WriteFile("settings.ini", "old");
    ::chmod(file.c_str(), 0600);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(file, "new content", &error)) << error;
    EXPECT_EQ(ReadFileText(file), "new content");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the target is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FailureLeavesTheOldFileUntouched)
{
    if (::geteuid() == 0)
    {
        // Root ignores directory permissions, so make the rename itself fail instead:
        // a directory cannot be replaced by a file.
        TempDir dir;
        fs::create_directories(dir / "flow.json");
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(dir / "flow.json", "x", &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(fs::is_directory(dir / "flow.json"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
        return;
    }
    TempDir dir;
    fs::path file = dir.WriteFile("locked/flow.json", "keep me");
    ::chmod((dir / "locked").c_str(), 0500);
    EXPECT_FALSE(WriteFileAtomically(file, "lost"));
    EXPECT_EQ(ReadFileText(file), "keep me");
}

TEST(AtomicFile, MissingDirectoryFails)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(dir / "missing" / "state.json", "{}", &error));
    EXPECT_NE(error.find("temporary"), std::string::npos);
}
