/*
 * Checks how PathManager turns configured directory names into full paths, creates those
 * directories and finds the directory of the running program. Several tests compare paths as text
 * and use directories that need not exist; those for EnsureDirectories work on real temporary
 * directories and look at the return value, the file system and the log buffer. The working
 * directory and the executable-directory override belong to the whole process, so the fixture puts
 * both back. The last test runs a separate program, because the override cannot show what a real
 * executable would find.
 */
#include "core/PathManager.h"
#include "core/Logger.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Quiet logger with debug lines on; the working directory and the executable-directory
// override are restored after each test.
class PathManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger& log = Logger::Instance();
        log.Shutdown();
        log.SetConsoleOutputForTesting(false);
        log.SetLevel(LogLevelDebug);
        log.ClearBuffer();
        m_OldCwd = fs::current_path();
    }
    void TearDown() override
    {
        // m_OldCwd is absolute, so this works even if the test left the process in a temporary
        // directory that is gone.
        fs::current_path(m_OldCwd);
        PathManager::SetExecutableDirectoryForTesting("");
        Logger::Instance().SetLevel(LogLevelInfo);
        Logger::Instance().ClearBuffer();
    }
    fs::path m_OldCwd;
};

// Runs a command and returns what it printed on standard output.
std::string RunAndCapture(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // A command that could not be started gives the same empty result as one that prints nothing.
    if (!pipe)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    ::pclose(pipe);
    return out;
}

TEST_F(PathManagerTest, StartsEmpty)
{
    PathManager paths;
    EXPECT_EQ(paths.m_CacheDirectory, "");
    EXPECT_EQ(paths.m_FlowsDirectory, "");
}

TEST_F(PathManagerTest, RelativeDirectoriesResolveAgainstTheExecutableDirectoryNotTheWorkingDirectory)
{
    TempDir work;
    TempDir exe;
    PathManager::SetExecutableDirectoryForTesting(exe.Path().string());
    fs::current_path(work.Path());

    PathManager paths;
    paths.Configure("cache", "flows");
    EXPECT_EQ(paths.m_CacheDirectory, (exe.Path() / "cache").string());
    EXPECT_EQ(paths.m_FlowsDirectory, (exe.Path() / "flows").string());
    EXPECT_NE(Logger::Instance().GetBuffer().find("PathManager configured (cache=" + paths.m_CacheDirectory +
                                                  ", flows=" + paths.m_FlowsDirectory + ")"),
              std::string::npos);
}

TEST_F(PathManagerTest, RelativeDirectoriesAreNotNormalised)
{
    TempDir exe;
    PathManager::SetExecutableDirectoryForTesting(exe.Path().string());
    PathManager paths;
    paths.Configure("./a/../cache", "../flows");
    // The name is joined on as it stands: neither "./" nor "a/.." is folded away.
    EXPECT_EQ(paths.m_CacheDirectory, exe.Path().string() + "/./a/../cache");
    EXPECT_EQ(paths.m_FlowsDirectory, exe.Path().string() + "/../flows");
}

TEST_F(PathManagerTest, CommandLineDirectoriesResolveAgainstTheWorkingDirectory)
{
    TempDir work;
    PathManager::SetExecutableDirectoryForTesting("/opt/vesk");
    fs::current_path(work.Path());
    // Read back from the system, because the temporary directory's own path may contain a symbolic
    // link that the working directory shows resolved.
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(PathManager::ResolveFromWorkingDirectory("cache"), cwd + "/cache");
    EXPECT_EQ(PathManager::ResolveFromWorkingDirectory("/srv/cache"), "/srv/cache");
    EXPECT_EQ(PathManager::ResolveFromExecutableDirectory("cache"), "/opt/vesk/cache");
}

TEST_F(PathManagerTest, AbsoluteDirectoriesStayUnchanged)
{
    PathManager paths;
    paths.Configure("/var/tmp/x/../cache", "/srv/flows");
    EXPECT_EQ(paths.m_CacheDirectory, "/var/tmp/x/../cache");
    EXPECT_EQ(paths.m_FlowsDirectory, "/srv/flows");
}

TEST_F(PathManagerTest, EnsureDirectoriesCreatesMissingParentsAndLogsOnce)
{
    TempDir dir;
    PathManager paths;
    std::string cache = (dir / "a/b/c").string();
    std::string flows = (dir / "flows").string();
    fs::create_directories(flows);
    paths.Configure(cache, flows);

    ASSERT_TRUE(paths.EnsureDirectories());
    EXPECT_TRUE(fs::is_directory(cache));
    std::string buffer = Logger::Instance().GetBuffer();
    EXPECT_EQ(CountOccurrences(buffer, "Created directory: "), 1u);
    // Three directories are made, a, a/b and a/b/c, but the log names just the full path, and
    // flows, which exists already, adds no line.
    EXPECT_EQ(CountOccurrences(buffer, "Created directory: " + cache + "\n"), 1u);
    EXPECT_NE(buffer.find("Verified cache/flow directories exist"), std::string::npos);
}

TEST_F(PathManagerTest, ExistingDirectoriesProduceNoCreatedLine)
{
    TempDir dir;
    fs::create_directories(dir / "cache");
    fs::create_directories(dir / "flows");
    PathManager paths;
    paths.Configure((dir / "cache").string(), (dir / "flows").string());
    ASSERT_TRUE(paths.EnsureDirectories());
    EXPECT_EQ(Logger::Instance().GetBuffer().find("Created directory: "), std::string::npos);
}

TEST_F(PathManagerTest, PlainFileWhereFlowsDirectoryShouldBeIsLeftAlone)
{
    TempDir dir;
    fs::path file = dir.WriteFile("flows", "not a directory");
    PathManager paths;
    paths.Configure((dir / "cache").string(), file.string());
    // Something that exists under the name counts as present, so the result is true although no
    // directory is there.
    EXPECT_TRUE(paths.EnsureDirectories());
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(ReadFileText(file), "not a directory");
    EXPECT_TRUE(fs::is_directory(dir / "cache"));
}

TEST_F(PathManagerTest, CreationFailureReportsFalseAndKeepsTheCacheDirectory)
{
    TempDir dir;
    dir.WriteFile("blocker", "x");
    PathManager paths;
    paths.Configure((dir / "cache").string(), (dir / "blocker/flows").string());
    // blocker is a plain file, so flows cannot be made below it. The cache directory is made all
    // the same and is not taken back when the other one fails.
    EXPECT_FALSE(paths.EnsureDirectories());
    EXPECT_TRUE(fs::is_directory(dir / "cache"));
    EXPECT_NE(Logger::Instance().GetBuffer().find("][error] Error creating directories: "), std::string::npos);
}

TEST_F(PathManagerTest, GetFlowPathJoinsWithoutChecking)
{
    PathManager paths;
    paths.Configure("/data/flows-cache", "/data/flows");
    EXPECT_EQ(paths.GetFlowPath("my_flow"), "/data/flows/my_flow");
    EXPECT_EQ(paths.GetFlowPath("my_flow/flow.json"), "/data/flows/my_flow/flow.json");
    EXPECT_EQ(paths.GetFlowPath("../x"), "/data/flows/../x");
    // An absolute argument replaces the flows directory instead of being joined to it.
    EXPECT_EQ(paths.GetFlowPath("/elsewhere/f"), "/elsewhere/f");
}

TEST_F(PathManagerTest, ExecutableDirectoryIsTheDirectoryOfTheRunningProgram)
{
    // On Linux this link names the running executable, which gives an expected value found without
    // PathManager.
    fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(PathManager::GetExecutableDirectory(), exe.parent_path().string());
    // It does not follow the working directory.
    TempDir work;
    fs::current_path(work.Path());
    EXPECT_EQ(PathManager::GetExecutableDirectory(), exe.parent_path().string());
}

TEST_F(PathManagerTest, ExecutableDirectoryOverrideForTests)
{
    std::string real = PathManager::GetExecutableDirectory();
    PathManager::SetExecutableDirectoryForTesting("/opt/vesk-test");
    EXPECT_EQ(PathManager::GetExecutableDirectory(), "/opt/vesk-test");
    PathManager::SetExecutableDirectoryForTesting("");
    EXPECT_EQ(PathManager::GetExecutableDirectory(), real);
}

TEST_F(PathManagerTest, ParentDirectoryDropsTheLastComponentAndKeepsTheRoot)
{
    EXPECT_EQ(PathManager::ParentDirectory("/usr/bin/vesk"), "/usr/bin");
    // The run of slashes before the last name goes with it, while the one inside the parent stays.
    EXPECT_EQ(PathManager::ParentDirectory("/usr//bin//vesk"), "/usr//bin");
    EXPECT_EQ(PathManager::ParentDirectory("/vesk"), "/");
    // Stripping the slashes here would leave nothing, so one is kept as the root.
    EXPECT_EQ(PathManager::ParentDirectory("//vesk"), "/");
}

TEST_F(PathManagerTest, ReadSymlinkHasNoLengthCap)
{
    TempDir dir;
    // A target far longer than 260 characters and than the first read buffer.
    std::string target = "/";
    // Starts at 1 and grows by 29 a turn: 104 turns give 3017, and the last name makes it 3021,
    // still below Linux's path limit of 4096. The target need not exist, because the link is read
    // and not followed.
    while (target.size() < 3000)
        target += "a-rather-long-directory-name/";
    target += "vesk";
    fs::create_symlink(target, dir / "link");
    EXPECT_EQ(PathManager::ReadSymlink((dir / "link").string()), target);
    EXPECT_EQ(PathManager::ReadSymlink((dir / "missing").string()), "");
}

TEST_F(PathManagerTest, ProgramInADirectoryLongerThan260CharactersFindsItsDirectory)
{
    TempDir dir;
    fs::path deep = dir.Path();
    // Each component stays under NAME_MAX; the whole path passes 1000 characters.
    while (deep.string().size() < 1000)
        deep /= std::string(90, 'd');
    fs::create_directories(deep);
    // A copy is run, since the program must itself lie in the deep directory to report it.
    fs::copy_file(VESK_EXE_DIR_PROBE, deep / "probe");
    fs::permissions(deep / "probe", fs::perms::owner_all);
    std::string out = RunAndCapture("'" + (deep / "probe").string() + "'");
    // The comparison is exact, so the program must print the path without a line break.
    EXPECT_EQ(out, deep.string());
}
} // namespace
