/*
 * Checks that a relative name is resolved beneath a base directory and refused once it would lead
 * outside, whether through dots, an absolute path or a symbolic link. A fixture builds a real
 * directory tree with links of several kinds, and the resolver runs against it. Further tests
 * cover a missing base, a base that is itself reached through a link, and the creation of parent
 * directories for writing. The last test covers the choice between cache and files directory.
 */
#include "engine/PathSandbox.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace
{

// A base directory with links that lead outside it, next to an "outside" directory.
class PathSandboxTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for every test, so directories made by one test are not seen
    // by another. The files are written first because the links need the base directory to exist.
    void SetUp() override
    {
        m_Dir.WriteFile("outside/secret.txt", "secret");
        m_Dir.WriteFile("base/sub/inner.txt", "inner");
        fs::create_directory_symlink(m_Dir / "outside", Base() / "linkdir");
        fs::create_symlink(m_Dir / "outside" / "secret.txt", Base() / "linkfile");
        // The target does not exist yet, so a write through this link would create a file outside.
        // A check that looks only at existing targets would miss it.
        fs::create_symlink(m_Dir / "outside" / "new.txt", Base() / "dangling_out");
        fs::create_symlink(m_Dir / "outside" / "missing", Base() / "dangling_dir");
        // A relative link target is taken from the link's own directory, so this one stays inside
        // the base although nothing is there yet.
        fs::create_symlink("sub/new.txt", Base() / "dangling_in");
        fs::create_directory_symlink("sub", Base() / "inner_link");
        // This link points to itself and can never be resolved, which has to end in a refusal.
        fs::create_symlink("loop", Base() / "loop");
    }
    fs::path Base() const { return m_Dir / "base"; }

    TempDir m_Dir;
};

const char kEscapes[] = "Path escapes allowed directory";

TEST_F(PathSandboxTest, AcceptsNamesInsideAndRefusesEveryEscape)
{
    struct Case
    {
        std::string name;
        std::string expectedError; // empty: accepted
        std::string expectedRelative = "";
    };
    // Dots are judged by where they lead: "a/../b.txt" becomes "b.txt" although a does not exist,
    // while "sub/../../outside" climbs above the base. Names that come back to the base itself,
    // such as "sub/..", are refused too, with the escape message.
    const Case cases[] = {
        {"", "Path cannot be empty"},
        {"/etc/passwd", "Absolute paths are not allowed"},
        {"..", "Directory traversal (..) is not allowed"},
        {"../outside/secret.txt", "Directory traversal (..) is not allowed"},
        {"sub/../../outside", "Directory traversal (..) is not allowed"},
        {".", kEscapes},
        {"sub/..", kEscapes},
        {"linkdir", kEscapes},
        {"linkdir/secret.txt", kEscapes},
        {"linkdir/missing1/missing2/new.txt", kEscapes},
        {"linkfile", kEscapes},
        {"dangling_out", kEscapes},
        {"dangling_dir/new.txt", kEscapes},
        {"loop", kEscapes},
        {"a/../b.txt", "", "b.txt"},
        // POSIX names: dots, colons and backslashes are ordinary characters.
        {"notes..txt", "", "notes..txt"},
        {"v1..2.txt", "", "v1..2.txt"},
        {"notes...txt", "", "notes...txt"},
        {"...", "", "..."},
        {"sub/..hidden", "", "sub/..hidden"},
        {"a:b.txt", "", "a:b.txt"},
        {"C:x.txt", "", "C:x.txt"},
        {"c:/x", "", "c:/x"},
        {"C:\\Windows\\x", "", "C:\\Windows\\x"},
        {"./sub//inner.txt", "", "sub/inner.txt"},
        {"new/dir/file.txt", "", "new/dir/file.txt"},
        {"dangling_in", "", "dangling_in"},
        {"inner_link/inner.txt", "", "inner_link/inner.txt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both outputs start with a marker, which shows that success leaves error alone and
        // refusal leaves resolved alone.
        std::string resolved = "unchanged";
        std::string error = "unchanged";
        bool accepted = ResolveSandboxedPath(c.name, Base().string(), resolved, error);
        if (c.expectedError.empty())
        {
            EXPECT_TRUE(accepted) << error;
            // The result keeps the name of a link instead of its target: "inner_link/inner.txt"
            // does not turn into "sub/inner.txt".
            EXPECT_EQ(resolved, (Base() / c.expectedRelative).string());
            EXPECT_EQ(error, "unchanged");
        }
        else
        {
            EXPECT_FALSE(accepted) << resolved;
            EXPECT_EQ(error, c.expectedError);
            EXPECT_EQ(resolved, "unchanged");
        }
    }
}

TEST_F(PathSandboxTest, MissingBaseIsCreatedEvenWhenTheNameIsRefused)
{
    fs::path base = m_Dir / "cache" / "deep";
    std::string resolved, error;
    // The name "." is refused, yet the base and its missing parent are there afterwards.
    EXPECT_FALSE(ResolveSandboxedPath(".", base.string(), resolved, error));
    EXPECT_TRUE(fs::is_directory(base));
}

TEST_F(PathSandboxTest, BaseReachedThroughALinkStillContainsItsFiles)
{
    fs::create_directory_symlink(Base(), m_Dir / "alias");
    std::string resolved, error;
    // The trailing slash and the link in the base must not matter. Comparing a fully resolved
    // target with an unresolved base would refuse every file here.
    EXPECT_TRUE(ResolveSandboxedPath("sub/inner.txt", (m_Dir / "alias").string() + "/", resolved, error)) << error;
    EXPECT_FALSE(ResolveSandboxedPath("linkdir/secret.txt", (m_Dir / "alias").string(), resolved, error));
}

TEST_F(PathSandboxTest, WritingCreatesParentsOnlyInside)
{
    std::string resolved, error;
    ASSERT_TRUE(ResolveSandboxedPathForWriting("out/day1/report.txt", Base().string(), resolved, error)) << error;
    EXPECT_EQ(resolved, (Base() / "out/day1/report.txt").string());
    EXPECT_TRUE(fs::is_directory(Base() / "out" / "day1"));

    // The check has to come before any directory is made. Otherwise "made" would appear in the
    // outside directory even though the call reports a refusal.
    EXPECT_FALSE(ResolveSandboxedPathForWriting("linkdir/made/report.txt", Base().string(), resolved, error));
    EXPECT_EQ(error, kEscapes);
    EXPECT_FALSE(fs::exists(m_Dir / "outside" / "made"));
}

TEST(SandboxBase, UseCacheSelectsTheCacheDirectory)
{
    struct Case
    {
        std::string useCache;
        bool cache;
    };
    // Only "true", "True" and "1" select the cache directory. Other spellings, including "TRUE"
    // and the empty string, fall back to the files directory.
    const Case cases[] = {{"true", true}, {"1", true},      {"True", true}, {"TRUE", false},
                          {"yes", false}, {"false", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(SandboxBaseDirectory(c.useCache, "/c", "/f"), c.cache ? "/c" : "/f") << c.useCache;
}
} // namespace
