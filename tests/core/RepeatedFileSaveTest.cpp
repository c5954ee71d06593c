#include "core/RepeatedFileSave.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/AtomicFile.h"
#include "core/UniqueFd.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace
{
size_t EntryCount(const fs::path& dir)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

uint64_t InodeOf(const fs::path& path) { return FileIdentity::OfPath(path).inode; }

std::string Version(int i) { return "{\"version\": " + std::to_string(i) + "}\n"; }
} // namespace

// From the second save on, two files take turns: the target's permissions stay, every version has
// an identity of its own, and the object's end leaves only the target.
TEST(RepeatedFileSave, TwoFilesTakeTurnsAndOnlyTheTargetStaysAtTheEnd)
{
    TempDir dir;
    const fs::path target = dir.WriteFile("flow.json", Version(0));
    ::chmod(target.c_str(), 0640);
    fs::create_directory(dir / "records");
    std::set<uint64_t> inodes;
    std::set<std::pair<uint64_t, int64_t>> versions;
    {
        RepeatedFileSave save(target, dir / "records");
        for (int i = 1; i <= 60; ++i)
        {
            std::string error;
            FileIdentity written;
            ASSERT_TRUE(save.Save(Version(i), &error, &written)) << error;
            EXPECT_EQ(ReadFileText(target), Version(i));
            EXPECT_EQ(written, FileIdentity::OfPath(target));
            EXPECT_TRUE(versions.insert({written.inode, written.modifiedNs}).second) << "save " << i;
            if (i == 1)
            {
                EXPECT_EQ(save.KeptPath(), "") << "a target saved once keeps nothing";
            }
            else
            {
                inodes.insert(InodeOf(target));
                EXPECT_EQ(fs::path(save.KeptPath()).parent_path(), dir / "records");
            }
        }
        EXPECT_EQ(inodes.size(), 2u);
        EXPECT_EQ(EntryCount(dir / "records"), 1u);
    }
    EXPECT_EQ(EntryCount(dir / "records"), 0u);
    EXPECT_EQ(ReadFileText(target), Version(60));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A save called off before it replaces the target leaves it as it was, whether it went the usual
// way (the first) or through the kept file, and the saves after it go on as before.
TEST(RepeatedFileSave, ASaveCalledOffLeavesTheTargetAndTheNextSaveGoesOn)
{
    TempDir dir;
    const fs::path target = dir.WriteFile("flow.json", Version(0));
    fs::create_directory(dir / "records");
    RepeatedFileSave save(target, dir / "records");
    for (int i = 1; i <= 3; ++i)
    {
        SCOPED_TRACE("save " + std::to_string(i));
        int asked = 0;
        std::string error;
        const auto callOff = [&] {
            ++asked;
            EXPECT_EQ(ReadFileText(target), Version(i - 1));
            return false;
        };
        EXPECT_FALSE(save.Save(Version(99), &error, nullptr, callOff));
        EXPECT_EQ(asked, 1);
        EXPECT_NE(error.find("called off"), std::string::npos) << error;
        EXPECT_EQ(ReadFileText(target), Version(i - 1));
        ASSERT_TRUE(save.Save(Version(i), &error, nullptr, [] { return true; })) << error;
        EXPECT_EQ(ReadFileText(target), Version(i));
    }
    EXPECT_EQ(EntryCount(dir.Path()), 2u);
    EXPECT_EQ(EntryCount(dir / "records"), 1u) << "the kept file only";
}

// A file that something else can still see is never written again: a reader that opened the
// target before it was replaced reads that version whole, and another name of it keeps its text.
TEST(RepeatedFileSave, AReplacedFileThatAnythingElseSeesIsLeftAsItWas)
{
    struct Case
    {
        const char* name;
        // Called before the second save; returns what then reads the replaced version.
        std::function<std::function<std::string()>(const fs::path& target, const fs::path& dir)> hold;
    };
    const Case cases[] = {
        {"a reader with the file open",
         [](const fs::path& target, const fs::path&) {
             auto fd = std::make_shared<UniqueFd>(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
             return [fd]() {
                 std::string text(4096, '\0');
                 const ssize_t n = ::pread(fd->Get(), text.data(), text.size(), 0);
                 text.resize(n > 0 ? static_cast<size_t>(n) : 0);
                 return text;
             };
         }},
        {"a second name",
         [](const fs::path& target, const fs::path& dir) {
             fs::create_hard_link(target, dir / "backup.json");
             return [dir]() { return ReadFileText(dir / "backup.json"); };
         }},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        const fs::path target = dir.WriteFile("flow.json", Version(0));
        fs::create_directory(dir / "records");
        RepeatedFileSave save(target, dir / "records");
        ASSERT_TRUE(save.Save(Version(1)));
        const std::function<std::string()> read = c.hold(target, dir.Path());
        for (int i = 2; i <= 6; ++i)
        {
            ASSERT_TRUE(save.Save(Version(i))) << c.name;
            EXPECT_EQ(ReadFileText(target), Version(i)) << c.name;
            EXPECT_EQ(read(), Version(1)) << c.name << ", after save " << i;
        }
    }
}

// The target as a later save finds it: removed (made anew), a link (written through, stays a link),
// its kept file's name taken by another live save (left alone), or on another file system than the
// kept file (saved the usual way, nothing kept).
TEST(RepeatedFileSave, ALaterSaveTakesTheTargetAsItFindsIt)
{
    TempDir dir;
    const fs::path target = dir.WriteFile("flow.json", Version(0));
    fs::create_directory(dir / "records");
    RepeatedFileSave save(target, dir / "records");
    ASSERT_TRUE(save.Save(Version(1)));
    ASSERT_TRUE(save.Save(Version(2)));
    fs::remove(target);
    ASSERT_TRUE(save.Save(Version(3)));
    EXPECT_EQ(ReadFileText(target), Version(3));

    const fs::path real = dir.WriteFile("real/flow.json", Version(0));
    fs::remove(target);
    fs::create_symlink(real, target);
    for (int i = 4; i <= 6; ++i)
    {
        ASSERT_TRUE(save.Save(Version(i)));
        EXPECT_TRUE(fs::is_symlink(target));
        EXPECT_EQ(ReadFileText(real), Version(i));
    }

    // Its kept file removed and the name taken by a live save of another process: that file stays.
    ASSERT_NE(save.KeptPath(), "");
    const fs::path keptName = save.KeptPath();
    fs::remove(keptName);
    std::ofstream(keptName) << "held";
    UniqueFd held(::open(keptName.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
    for (int i = 7; i <= 9; ++i)
    {
        ASSERT_TRUE(save.Save(Version(i)));
        EXPECT_EQ(ReadFileText(real), Version(i));
        EXPECT_EQ(ReadFileText(keptName), "held");
    }

    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no second file system to keep the file on";
    char pattern[] = "/dev/shm/vesk-kept-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path elsewhere(pattern);
    if (FileIdentity::OfPath(elsewhere).device != FileIdentity::OfPath(dir.Path()).device)
    {
        RepeatedFileSave across(dir / "other.json", elsewhere);
        for (int i = 1; i <= 3; ++i)
        {
            ASSERT_TRUE(across.Save(Version(i)));
            EXPECT_EQ(ReadFileText(dir / "other.json"), Version(i));
        }
        EXPECT_EQ(across.KeptPath(), "");
        EXPECT_EQ(EntryCount(elsewhere), 0u);
    }
    fs::remove_all(elsewhere);
}

// Saves killed at random moments: the target always holds one whole version, and the kept file a
// killed process leaves is taken over by the next process's saves (or swept), never left for good.
TEST(RepeatedFileSave, SavesKilledAtRandomLeaveAWholeTargetAndTheNextSaverClearsTheKeptFile)
{
    TempDir dir;
    const fs::path target = dir / "flow.json";
    fs::create_directory(dir / "records");
    const std::string versions[] = {std::string(200000, 'a'), std::string(3000, 'b')};
    unsigned seed = 2024;
    for (int round = 0; round < 30; ++round)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            RepeatedFileSave save(target, dir / "records");
            for (size_t i = 0;; ++i)
                save.Save(versions[i % 2]);
        }
        ::usleep(2000 + ::rand_r(&seed) % 20000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        if (fs::exists(target))
        {
            const std::string text = ReadFileText(target);
            EXPECT_TRUE(text == versions[0] || text == versions[1]) << "round " << round << ": " << text.size();
        }
        if (round % 2 == 0)
        {
            RemoveLeftoverSaves(dir / "records");
        }
        else
        {
            RepeatedFileSave next(target, dir / "records");
            ASSERT_TRUE(next.Save(versions[0]));
            ASSERT_TRUE(next.Save(versions[1]));
            EXPECT_EQ(ReadFileText(target), versions[1]);
        }
        RemoveLeftoverSaves(dir.Path());
        EXPECT_EQ(EntryCount(dir / "records"), 0u) << "round " << round;
        EXPECT_LE(EntryCount(dir.Path()), 2u) << "round " << round;
    }
}
