/*
 * Takes the nodes that create, fill and commit to a repository through a complete sequence,
 * reading the result back with the git command line. GitInit makes the repository, the three
 * adding nodes stage files into its index, and GitCommit turns that index into a commit, so the
 * first test's steps must stay in this order. The path list parser is tested on its own, without a
 * repository. The failure table checks that a node fails at the expected step, with its outputs
 * set to their failure values and the error logged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "GitTestRepos.h"
#include "nodes/system/GitRepositoryNodeTypes.h"

namespace fs = std::filesystem;

TEST(GitRepositoryNodesTest, InitStageAndCommitAsTheCommandLineReadsThem)
{
    GitRepos g;
    // Nothing has been created here yet, neither "work" nor "repo", so GitInit has to make both.
    const std::string repo = g.Path("work/repo");
    const NodeProbeResult init = g.Run("GitInit", {{"Path", repo}});
    ASSERT_TRUE(init.returned) << init.error;
    EXPECT_EQ(init.outputs.at("Success"), "true");
    EXPECT_EQ(init.outputs.at("RepositoryPath"), repo);
    EXPECT_TRUE(init.Logged("GitInit: Initialized repository at " + repo));

    g.dir.WriteFile("work/repo/a.txt", "a\n");
    g.dir.WriteFile("work/repo/b.txt", "b\n");
    g.dir.WriteFile("work/repo/dir/c.txt", "c\n");
    g.dir.WriteFile("work/repo/more/d.txt", "d\n");
    g.dir.WriteFile("work/repo/more/e.txt", "e\n");

    EXPECT_TRUE(g.Run("GitAddFile", {{"RepositoryPath", repo}, {"FilePath", "a.txt"}}).returned);
    // The number 3 is not a string and is dropped from the JSON list without an error, so three
    // entries give a count of 2.
    const NodeProbeResult files =
        g.Run("GitAddFiles", {{"RepositoryPath", repo}, {"FilePaths", R"(["b.txt", 3, "dir/c.txt"])"}});
    EXPECT_EQ(files.outputs.at("AddedCount"), "2");
    const NodeProbeResult folder = g.Run("GitAddFolder", {{"RepositoryPath", repo}, {"FolderPath", "more"}});
    EXPECT_EQ(folder.outputs.at("AddedCount"), "2");
    // Already tracked and unchanged: staged again, counted nowhere.
    EXPECT_EQ(g.Run("GitAddFolder", {{"RepositoryPath", repo}, {"FolderPath", "more"}}).outputs.at("AddedCount"), "0");
    // Lists the index, in its sorted order: each file staged by one of the three nodes is there
    // exactly once.
    EXPECT_EQ(g.Git("work/repo", {"ls-files"}), "a.txt\nb.txt\ndir/c.txt\nmore/d.txt\nmore/e.txt");

    // Kept in a variable because the same commit is run a second time below, with nothing new
    // staged.
    const std::map<std::string, std::string> commit = {
        {"RepositoryPath", repo}, {"Message", "first"}, {"AuthorName", "Ada"}, {"AuthorEmail", "ada@example.com"}};
    const NodeProbeResult root = g.Run("GitCommit", commit);
    ASSERT_TRUE(root.returned) << root.error;
    const std::string rootHash = root.outputs.at("CommitHash");
    EXPECT_EQ(rootHash, g.Git("work/repo", {"rev-parse", "HEAD"}));
    // `--parents` prints the commit followed by its parents, so a line holding just the hash means
    // that it has none.
    EXPECT_EQ(g.Git("work/repo", {"rev-list", "--parents", "-n1", "HEAD"}), rootHash) << "a root commit";
    EXPECT_EQ(g.Git("work/repo", {"log", "-1", "--format=%an <%ae>|%B"}), "Ada <ada@example.com>|first");

    // Nothing staged: a second commit with the same tree, on top of the first.
    const NodeProbeResult empty = g.Run("GitCommit", commit);
    ASSERT_TRUE(empty.returned) << empty.error;
    EXPECT_EQ(g.Git("work/repo", {"rev-parse", "HEAD~1"}), rootHash);
    // `^{tree}` names the tree a commit points to. Equal trees show that the second commit was
    // made although it changes no file.
    EXPECT_EQ(g.Git("work/repo", {"rev-parse", "HEAD^{tree}"}), g.Git("work/repo", {"rev-parse", "HEAD~1^{tree}"}));

    // Without both author fields the repository's configured identity signs.
    g.Git("work/repo", {"config", "user.name", "Configured"});
    g.Git("work/repo", {"config", "user.email", "configured@example.com"});
    // AuthorEmail is left out, so the single name "Ada" is not mixed with the configured email.
    // The whole identity comes from the configuration, hence "Configured" below.
    ASSERT_TRUE(g.Run("GitCommit", {{"RepositoryPath", repo}, {"Message", "third"}, {"AuthorName", "Ada"}}).returned);
    EXPECT_EQ(g.Git("work/repo", {"log", "-1", "--format=%an"}), "Configured");
    EXPECT_EQ(g.Git("work/repo", {"status", "--porcelain"}), "");
}

TEST(GitRepositoryNodesTest, RelativeInitPathsLieInTheFlowsDirectory)
{
    GitRepos g;
    g.probe.flow.directory = g.Path("flows/demo");
    const NodeProbeResult init = g.Run("GitInit", {{"Path", "nested/repo"}});
    ASSERT_TRUE(init.returned) << init.error;
    EXPECT_EQ(init.outputs.at("RepositoryPath"), g.Path("flows/demo/nested/repo"));
    EXPECT_TRUE(fs::is_directory(g.dir.Path() / "flows/demo/nested/repo/.git"));

    // An existing directory is used as it is.
    EXPECT_TRUE(g.Run("GitInit", {{"Path", "nested/repo"}}).returned);

    // With no flow directory a relative path has nothing to be resolved against, so the node fails
    // instead of using the process's working directory.
    g.probe.flow.directory.clear();
    const NodeProbeResult noFlow = g.Run("GitInit", {{"Path", "repo"}});
    EXPECT_FALSE(noFlow.returned);
    EXPECT_EQ(noFlow.error, "GitInit: Flow context is required for relative paths");
    EXPECT_EQ(noFlow.outputs.at("Success"), "false");
    EXPECT_EQ(noFlow.outputs.at("RepositoryPath"), "");
}

TEST(GitRepositoryNodesTest, FilePathListsInBothForms)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> paths;
    };
    // A valid JSON array gives its strings, in order and with duplicates kept. Valid JSON of
    // another kind, such as 42 or a quoted name, gives no path at all. Text that does not parse as
    // JSON is split at commas: each piece loses the white space at its ends but not inside, so
    // "b\nc" survives, and empty pieces are dropped. An array without its closing bracket
    // therefore yields pieces that still carry brackets and quotes.
    const Case cases[] = {
        {R"(["a.txt", 1, "b.txt"])", {"a.txt", "b.txt"}},
        {"a.txt, b.txt", {"a.txt", "b.txt"}},
        {"src/main.c", {"src/main.c"}},
        {R"("a.txt")", {}},
        {"42", {}},
        {"true", {}},
        {" , ,, ", {}},
        {"\t a.txt \r\n,b\nc", {"a.txt", "b\nc"}},
        {R"x(["a.txt", "b.txt")x", {R"x(["a.txt")x", R"x("b.txt")x"}},
        {"a.txt,a.txt", {"a.txt", "a.txt"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The parser is a static function working on text alone, so it can be called without a
        // probe or a repository.
        EXPECT_EQ(GitAddFilesNodeType::ParsePathList(c.text), c.paths);
    }
}

TEST(GitRepositoryNodesTest, FailuresNameTheStepAndLibgit2sReason)
{
    GitRepos g;
    g.MakeRepository("repo");
    const std::string repo = g.Path("repo");
    const std::string missing = g.Path("missing");
    struct Case
    {
        const char* type;
        std::map<std::string, std::string> properties;
        std::string error; // the whole message, or its start when `gitReason`
        bool gitReason;    // libgit2's text follows after ": "
        // A null pin, as for GitAddFile, means that no second output is checked for that case.
        const char* pin;   // the second output and its failure value
        const char* value;
    };
    // The choice of repository shows how far a node gets. With the missing one, a FilePaths of "a"
    // in JSON quotes fails because the list is empty, while a plain a fails on opening: the list
    // is parsed before the repository is opened. For x.txt and y.txt the repository opens, and the
    // failure is that neither file exists.
    const Case cases[] = {
        {"GitInit", {}, "GitInit: Path is required", false, "RepositoryPath", ""},
        {"GitAddFile",
         {{"RepositoryPath", repo}},
         "GitAddFile: RepositoryPath and FilePath are required",
         false,
         nullptr,
         nullptr},
        {"GitAddFile",
         {{"RepositoryPath", missing}, {"FilePath", "a"}},
         "GitAddFile: Failed to open repository",
         true,
         nullptr,
         nullptr},
        {"GitAddFile",
         {{"RepositoryPath", repo}, {"FilePath", "absent.txt"}},
         "GitAddFile: Failed to add file",
         true,
         nullptr,
         nullptr},
        {"GitAddFiles",
         {{"RepositoryPath", repo}},
         "GitAddFiles: RepositoryPath and FilePaths are required",
         false,
         "AddedCount",
         "0"},
        {"GitAddFiles",
         {{"RepositoryPath", missing}, {"FilePaths", "\"a\""}},
         "GitAddFiles: No valid file paths found",
         false,
         "AddedCount",
         "0"},
        {"GitAddFiles",
         {{"RepositoryPath", missing}, {"FilePaths", "a"}},
         "GitAddFiles: Failed to open repository",
         true,
         "AddedCount",
         "0"},
        // Every entry failing is no success.
        {"GitAddFiles",
         {{"RepositoryPath", repo}, {"FilePaths", "x.txt, y.txt"}},
         "GitAddFiles: None of the 2 listed files could be added",
         false,
         "AddedCount",
         "0"},
        {"GitAddFolder",
         {{"FolderPath", "x"}},
         "GitAddFolder: RepositoryPath and FolderPath are required",
         false,
         "AddedCount",
         "0"},
        {"GitCommit",
         {{"RepositoryPath", repo}},
         "GitCommit: RepositoryPath and Message are required",
         false,
         "CommitHash",
         ""},
        {"GitCommit",
         {{"RepositoryPath", missing}, {"Message", "m"}},
         "GitCommit: Failed to open repository",
         true,
         "CommitHash",
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        const NodeProbeResult r = g.Run(c.type, c.properties);
        EXPECT_FALSE(r.returned);
        // With a reason from libgit2 the error must start with the expected text and ": ", and the
        // size check demands at least one more character after those two, so an empty reason fails
        // the test.
        if (c.gitReason)
        {
            EXPECT_EQ(r.error.rfind(c.error + ": ", 0), 0u) << r.error;
            EXPECT_GT(r.error.size(), c.error.size() + 2);
        }
        else
        {
            EXPECT_EQ(r.error, c.error);
        }
        EXPECT_EQ(r.outputs.at("Success"), "false");
        if (c.pin)
        {
            EXPECT_EQ(r.outputs.at(c.pin), c.value);
        }
        // The text returned as the error must also be in the log, reason included.
        EXPECT_TRUE(r.Logged(r.error));
    }
    // A partly failing list is a success that counts what was added, with a warning per failure.
    g.dir.WriteFile("repo/new.txt", "new\n");
    // One of the two names exists, so the count is 1. Compare x.txt and y.txt in the table above,
    // where none could be added and the node failed.
    const NodeProbeResult partly = g.Run("GitAddFiles", {{"RepositoryPath", repo}, {"FilePaths", "new.txt,nope.txt"}});
    EXPECT_TRUE(partly.returned);
    EXPECT_EQ(partly.outputs.at("AddedCount"), "1");
    EXPECT_TRUE(partly.Logged("GitAddFiles: Failed to add nope.txt: "));
    // The commit's text ends unchanged, with no line feed added.
    ASSERT_TRUE(g.Run("GitCommit", {{"RepositoryPath", repo},
                                    {"Message", "no newline"},
                                    {"AuthorName", "A"},
                                    {"AuthorEmail", "a@example.com"}})
                    .returned);
    // Prints the commit object itself: header lines, an empty line, then the message. The message
    // contains no empty line, so the last "\n\n" marks where it begins.
    const std::string raw = g.Git("repo", {"cat-file", "commit", "HEAD"});
    EXPECT_EQ(raw.substr(raw.rfind("\n\n")), "\n\nno newline");
}
