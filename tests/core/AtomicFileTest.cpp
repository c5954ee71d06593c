/*
 * Checks file saving that replaces a file in one step, so that a reader or a crash meets either
 * the old content or the new. AtomicFileWriter goes through Open, Write, an optional StartFlush
 * and Commit, and WriteFileAtomically does the same job in one call. The content goes to a
 * temporary file beside the target that takes the target's place on commit. Because a process can
 * be killed between those steps, the tests also count directory entries, kill child processes and
 * run RemoveLeftoverSaves, which must spare a temporary that is locked by a live save.
 */
#include "core/AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/UniqueFd.h"

namespace fs = std::filesystem;

namespace
{
// Counts the direct entries, hidden ones included, so a forgotten temporary with a leading dot
// shows up in the number.
size_t EntryCount(const fs::path& dir)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}
} // namespace

TEST(AtomicFile, ReplacesContentAndKeepsPermissions)
{
    TempDir dir;
    fs::path file = dir.WriteFile("settings.ini", "old");
    ::chmod(file.c_str(), 0600);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(file, "new content", &error)) << error;
    EXPECT_EQ(ReadFileText(file), "new content");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask removes the file type bits from st_mode. The file in place is a new one, so the
    // mode 0600 must have been carried over from the old.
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
        // Only the directory is left, so the temporary file was removed after the rename failed.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
        return;
    }
    TempDir dir;
    // The mode 0500 set next takes away the right to create entries in the folder, though the file
    // itself could still be written. The save must fail and not fall back to writing in place.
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
    // The message names the step that failed: the temporary file could not be made, because its
    // folder does not exist and is not created.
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
        // The inner scope destroys the writer without a Commit, and the checks after the brace see
        // what its destructor leaves.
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

// A save asks before it replaces the target, once its content is on disk, whether it flushed that
// itself or had a helper flush it; one called off leaves the target and no temporary behind.
TEST(AtomicFile, ASaveAsksBeforeItReplacesTheTarget)
{
    for (const bool flushAhead : {false, true, true})
    {
        for (const bool replace : {false, true})
        {
            SCOPED_TRACE(std::string(flushAhead ? "flushed ahead, " : "") + (replace ? "replaced" : "called off"));
            TempDir dir;
            const fs::path target = dir.WriteFile("flow.json", "old");
            // Counts the calls, since one save must ask exactly once, with or without a flush
            // ahead.
            int asked = 0;
            AtomicWriteOptions options;
            // Commit runs this callback while the target still holds the old content. Its answer
            // decides the outcome: true lets the replacement happen, false makes Commit fail and
            // the content written so far is discarded.
            options.beforeReplace = [&] {
                ++asked;
                EXPECT_EQ(ReadFileText(target), "old");
                return replace;
            };
            {
                // The writer lives in a scope of its own, so that its clean-up is done before the
                // entries are counted.
                AtomicFileWriter writer;
                ASSERT_TRUE(writer.Open(target, nullptr, options));
                ASSERT_TRUE(writer.Write("new"));
                // Starts flushing before Commit, which covers the path where the content is put on
                // disk by a helper and Commit must still ask afterwards.
                if (flushAhead)
                    writer.StartFlush();
                std::string error;
                EXPECT_EQ(writer.Commit(&error), replace) << error;
                if (!replace)
                {
                    EXPECT_NE(error.find("called off"), std::string::npos) << error;
                }
            }
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(ReadFileText(target), replace ? "new" : "old");
            EXPECT_EQ(EntryCount(dir.Path()), 1u);
        }
    }
}

TEST(AtomicFile, ALinkIsWrittenThroughToItsTargetAndStaysALink)
{
    TempDir dir;
    fs::path target = dir.WriteFile("real/settings.ini", "old");
    fs::create_directories(dir / "links");
    // A relative link, and a link to that link.
    fs::create_symlink("../real/settings.ini", dir / "links" / "first.ini");
    // The chain is second.ini, links/first.ini, real/settings.ini. The middle link is relative and
    // must be resolved against its own folder: "../real" counted from the folder of second.ini
    // would lead elsewhere.
    fs::create_symlink(dir / "links" / "first.ini", dir / "second.ini");

    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir / "second.ini", "new", &error)) << error;
    EXPECT_EQ(ReadFileText(target), "new");
    // A rename onto the link's own path would have put a regular file there, so the links still
    // being links shows that the chain was followed first.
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

TEST(AtomicFile, SavesEveryNameTheFileSystemTakes)
{
    // 255 bytes, whose temporary name must be cut inside the run of two-byte characters.
    std::string accented = "x";
    // One byte plus 127 pairs gives exactly 255 bytes. The leading x shifts the pairs to odd
    // offsets, so a cut after an even number of bytes splits a character.
    while (accented.size() < 255)
        accented += "\xC3\xA9";
    // The temporary name adds 11 bytes to the target's, a dot in front and ".vesk-save" behind. A
    // name of 244 bytes therefore just fits into 255, and one of 245 is the first whose temporary
    // name must be shortened.
    const std::string names[] = {std::string(244, 'a'), std::string(245, 'b'), std::string(255, 'c'), accented};
    TempDir dir;
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name.size());
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(dir / name, "saved", &error)) << error;
        EXPECT_EQ(ReadFileText(dir / name), "saved");
        // The second save covers the same name with a file already in place.
        ASSERT_TRUE(WriteFileAtomically(dir / name, "again", &error)) << error;
        EXPECT_EQ(ReadFileText(dir / name), "again");
    }
    EXPECT_EQ(EntryCount(dir.Path()), std::size(names));
}

TEST(AtomicFile, AWriterKilledMidwayLeavesNothingBehind)
{
    TempDir dir;
    const fs::path target = dir.WriteFile("data.json", "old");
    // The pipe lets the child report that its data is written, so the kill falls between Write and
    // Commit and does not depend on timing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        AtomicFileWriter writer;
        // The child stops after writing, without Commit, and waits in pause to be killed. SIGKILL
        // gives it no chance to run a destructor, so the temporary file has to disappear by
        // itself. The _exit calls keep the child from going on into the test runner.
        const char done = writer.Open(target) && writer.Write(std::string(100000, 'n')) ? '1' : '0';
        if (::write(ready[1], &done, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char done = 0;
    const ssize_t got = ::read(ready[0], &done, 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The results are judged only after the child has been killed and reaped and the pipe closed,
    // so a failed assertion leaves no process behind.
    ASSERT_EQ(got, 1);
    ASSERT_EQ(done, '1');
    EXPECT_EQ(ReadFileText(target), "old");
    EXPECT_EQ(EntryCount(dir.Path()), 1u) << "the killed writer's temporary file is gone with it";
}

// A writer names its temporary file only to rename it; one killed between the two leaves that name.
TEST(AtomicFile, TheNextSaveClearsWhatAKilledSaveLeftButNotWhatALiveOneHolds)
{
    TempDir dir;
    // Nobody holds a lock on this file, which marks it as left over: the save may take the name
    // for itself, and one entry remains.
    dir.WriteFile(".data.json.vesk-save", "left by a killed save");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir / "data.json", "first", &error)) << error;
    EXPECT_EQ(ReadFileText(dir / "data.json"), "first");
    EXPECT_EQ(EntryCount(dir.Path()), 1u);

    const fs::path held = dir.WriteFile(".data.json.vesk-save", "another save's, renamed in a moment");
    // A flock belongs to the open file and not to the process, so a save in this same process
    // meets it just as it would meet another program's.
    UniqueFd lock(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(lock.Get(), LOCK_EX), 0);
    // With its usual temporary name taken by a live save, this one must neither wait nor fail, and
    // it must leave the other's file alone. The two entries counted below are data.json and the
    // held file.
    ASSERT_TRUE(WriteFileAtomically(dir / "data.json", "second", &error)) << error;
    EXPECT_EQ(ReadFileText(dir / "data.json"), "second");
    EXPECT_EQ(ReadFileText(held), "another save's, renamed in a moment");
    EXPECT_EQ(EntryCount(dir.Path()), 2u);
}

TEST(AtomicFile, ARefusedLinkIsNeitherWrittenThroughNorReplaced)
{
    TempDir dir;
    const fs::path outside = dir.WriteFile("outside/victim.txt", "victim");
    ::chmod(outside.c_str(), 0644);
    fs::create_directories(dir / "private");
    fs::create_symlink(outside, dir / "private" / "secret.json");
    AtomicWriteOptions options;
    // Refusing links makes the save fail at the link, where the default would follow it. The mode
    // applies to the file written and must not reach the link's target, whose 0644 is checked
    // below.
    options.links = FileLinks::Refuse;
    options.mode = 0600;
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(dir / "private" / "secret.json", "{}", &error, nullptr, options));
    EXPECT_EQ(error, (dir / "private" / "secret.json").string() + " is a symbolic link; it is not written through");
    EXPECT_EQ(ReadFileText(outside), "victim");
    EXPECT_TRUE(fs::is_symlink(dir / "private" / "secret.json"));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(EntryCount(dir / "private"), 1u);

    // A regular file, new or widened, gets exactly the mode asked for, whatever the umask.
    const mode_t previous = ::umask(0);
    for (const char* name : {"new.json", "wide.json"})
    {
        // wide.json exists with 0666 beforehand. With a mode in the options the old permissions
        // are not carried over, as they are in a plain save, but narrowed to 0600.
        if (std::string(name) == "wide.json")
            ::chmod(dir.WriteFile(std::string("private/") + name, "old").c_str(), 0666);
        ASSERT_TRUE(WriteFileAtomically(dir / "private" / name, "{}", &error, nullptr, options)) << error;
        ASSERT_EQ(::stat((dir / "private" / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    ::umask(previous);
}

TEST(AtomicFile, TheSweepRemovesEveryKilledSavesTemporaryAndNothingElse)
{
    TempDir dir;
    // The two forms of a leftover's name: the plain one, and one with a dash and six more
    // characters.
    dir.WriteFile(".flow.json.vesk-save", "left");
    dir.WriteFile(".secrets.json.vesk-save-a1B2c3", "left");
    const fs::path held = dir.WriteFile(".tabs.json.vesk-save", "a live save's");
    UniqueFd lock(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(lock.Get(), LOCK_EX), 0);
    // Near misses in order: no leading dot, a longer ending, two characters after the dash in
    // place of six, no name between the dot and the ending, and an ordinary file.
    const char* kept[] = {"notes.vesk-save", ".x.vesk-saved", ".x.vesk-save-ab", ".vesk-save", "flow.json"};
    for (const char* name : kept)
        dir.WriteFile(name, "mine");
    // This folder and the link below carry matching names but are not regular files, so the sweep
    // must pass over them.
    fs::create_directories(dir / ".sub.vesk-save");
    fs::create_symlink(dir / "flow.json", dir / ".link.vesk-save");

    // Two are removed: the third matching regular file is locked by the descriptor above and
    // counts as a live save's.
    EXPECT_EQ(RemoveLeftoverSaves(dir.Path()), 2u);
    EXPECT_FALSE(fs::exists(dir / ".flow.json.vesk-save"));
    EXPECT_FALSE(fs::exists(dir / ".secrets.json.vesk-save-a1B2c3"));
    EXPECT_EQ(ReadFileText(held), "a live save's");
    for (const char* name : kept)
        EXPECT_EQ(ReadFileText(dir / name), "mine") << name;
    EXPECT_TRUE(fs::is_directory(dir / ".sub.vesk-save"));
    EXPECT_TRUE(fs::is_symlink(dir / ".link.vesk-save"));
    EXPECT_EQ(RemoveLeftoverSaves(dir / "missing"), 0u);
}

// Saves killed at random moments, as a crash or kill -9 would: the target always holds one whole
// version, and after the sweep at the next start no temporary file is left.
TEST(AtomicFile, SavesKilledAtRandomLeaveAWholeFileAndTheSweepLeavesNoTemporary)
{
    TempDir dir;
    const fs::path target = dir / "data.json";
    // The versions differ in both letter and length, so a mixture of them, or a shortened one,
    // equals neither.
    const std::string versions[] = {std::string(300000, 'a'), std::string(1000, 'b')};
    // A fixed seed gives the same delays on each run, from 1000 to 20999 microseconds, though
    // where in a save the kill falls still depends on the machine.
    unsigned seed = 12345;
    for (int round = 0; round < 40; ++round)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The child saves the two versions in turn without end, so the signal is its only way
            // out.
            for (size_t i = 0;; ++i)
                WriteFileAtomically(target, versions[i % 2]);
        }
        ::usleep(1000 + ::rand_r(&seed) % 20000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // In an early round the child may be killed before its first save is done, and then there
        // is no target to check yet.
        if (fs::exists(target))
        {
            const std::string text = ReadFileText(target);
            EXPECT_TRUE(text == versions[0] || text == versions[1]) << "round " << round << ": " << text.size();
        }
        // The sweep comes after waitpid: the dead child's locks are released by then, so what it
        // left no longer looks like a live save's.
        RemoveLeftoverSaves(dir.Path());
        EXPECT_LE(EntryCount(dir.Path()), 1u) << "round " << round;
    }
}
