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

// Content written in pieces replaces the file only on Commit; a writer dropped before that leaves
// the old file and no temporary file behind.
TEST(AtomicFile, WriterReplacesOnlyOnCommit)
{
    TempDir dir;
    const auto target = dir.Path() / "state.json";
    dir.WriteFile("state.json", "old");
    {
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.Open(target));
        ASSERT_TRUE(writer.Write("new "));
        ASSERT_TRUE(writer.Write("content"));
        EXPECT_EQ(ReadFileText(target), "old");
    }
    EXPECT_EQ(ReadFileText(target), "old");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1u);

    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(target));
    ASSERT_TRUE(writer.Write("new "));
    ASSERT_TRUE(writer.Write("content"));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(ReadFileText(target), "new content");
    std::string error;
    EXPECT_FALSE(writer.Write("more", &error)) << "a committed writer is closed";
}

TEST(AtomicFile, ALinkIsWrittenThroughToItsTargetAndStaysALink)
{
    TempDir dir;
    fs::path target = dir.WriteFile("real/settings.ini", "old");
    fs::create_directories(dir / "links");
    // A relative link, and a link to that link.
    fs::create_symlink("../real/settings.ini", dir / "links" / "first.ini");
    fs::create_symlink(dir / "links" / "first.ini", dir / "second.ini");

    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir / "second.ini", "new", &error)) << error;
    EXPECT_EQ(ReadFileText(target), "new");
    EXPECT_TRUE(fs::is_symlink(dir / "second.ini"));
    EXPECT_TRUE(fs::is_symlink(dir / "links" / "first.ini"));
    // The temporary file lay beside the target and is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);

    // A link to a file that does not exist yet creates that file.
    fs::create_symlink("real/fresh.ini", dir / "fresh.ini");
    ASSERT_TRUE(WriteFileAtomically(dir / "fresh.ini", "made", &error)) << error;
    EXPECT_EQ(ReadFileText(dir / "real" / "fresh.ini"), "made");
    EXPECT_TRUE(fs::is_symlink(dir / "fresh.ini"));

    // A loop of links is refused and nothing is written.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_FALSE(WriteFileAtomically(dir / "loop-a", "x", &error));
    EXPECT_NE(error.find("too many levels of symbolic links"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
}
