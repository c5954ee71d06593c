/*
 * Drives the GitClone, GitPush and GitPull nodes against a bare remote made by the fixture, and
 * checks the effects with the git command line instead of trusting the nodes' own outputs. Each
 * test has its own GitRepos, but the steps inside a test build on each other: an earlier commit or
 * push decides what a later one meets, so their order matters. A failed node still fills its
 * outputs, and these are checked along with the error. Where libgit2's reason ends a message, the
 * comparison covers only the text before it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GitTestRepos.h"

namespace fs = std::filesystem;

TEST(GitRemoteNodesTest, CloneFromABareRemoteInEachMode)
{
    GitRepos g;
    g.MakeRemote();
    // The new branch points at the same commit as main. The Branch case below therefore has to be
    // told apart by the name of the checked-out branch, as the hashes are equal.
    g.Git("remote.git", {"branch", "feature", "main"});
    const std::string mainHead = g.Git("remote.git", {"rev-parse", "main"});

    // Depth is accepted but has no effect beyond a log line: the clone goes ahead with the full
    // history and still succeeds.
    const NodeProbeResult full =
        g.Run("GitClone", {{"Url", g.Url("remote.git")}, {"Path", g.Path("full")}, {"Depth", "1"}});
    ASSERT_TRUE(full.returned) << full.error;
    EXPECT_EQ(full.outputs.at("RepositoryPath"), g.Path("full"));
    // Equal hashes show that the clone has the remote's commit, and the branch name shows that
    // HEAD is attached to main rather than detached.
    EXPECT_EQ(g.Git("full", {"rev-parse", "HEAD"}), mainHead);
    EXPECT_EQ(g.Git("full", {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
    EXPECT_TRUE(fs::exists(g.dir.Path() / "full/README"));
    EXPECT_TRUE(full.Logged("GitClone: Depth 1 is not supported by this build's libgit2; cloning the full history"));
    EXPECT_TRUE(full.Logged("GitClone: Successfully cloned repository to " + g.Path("full")));

    ASSERT_TRUE(
        g.Run("GitClone", {{"Url", g.Url("remote.git")}, {"Path", g.Path("branch")}, {"Branch", "feature"}}).returned);
    EXPECT_EQ(g.Git("branch", {"rev-parse", "--abbrev-ref", "HEAD"}), "feature");

    ASSERT_TRUE(
        g.Run("GitClone", {{"Url", g.Url("remote.git")}, {"Path", g.Path("bare")}, {"IsBare", "true"}}).returned);
    EXPECT_EQ(g.Git("bare", {"rev-parse", "--is-bare-repository"}), "true");

    // "True" is not the exact "true": no checkout.
    ASSERT_TRUE(
        g.Run("GitClone", {{"Url", g.Url("remote.git")}, {"Path", g.Path("bare-tree")}, {"CheckoutBranch", "True"}})
            .returned);
    EXPECT_FALSE(fs::exists(g.dir.Path() / "bare-tree/README"));

    // A relative path lies in the flow's directory.
    g.probe.flow.directory = g.Path("flows/demo");
    const NodeProbeResult relative = g.Run("GitClone", {{"Url", g.Url("remote.git")}, {"Path", "clone"}});
    // The output holds the resolved absolute path, not the "clone" that was passed in.
    EXPECT_EQ(relative.outputs.at("RepositoryPath"), g.Path("flows/demo/clone"));

    struct Case
    {
        std::map<std::string, std::string> properties;
        std::string error;
    };
    // Url is checked before Path, so the empty set of properties names Url. In the last case both
    // are present and the failure comes from the clone itself, with a reason appended that the
    // table leaves out.
    const Case failures[] = {
        {{}, "GitClone: Url is required"},
        {{{"Url", g.Url("remote.git")}}, "GitClone: Path is required"},
        {{{"Url", g.Url("nowhere.git")}, {"Path", g.Path("x")}}, "GitClone: Failed to clone repository: "},
    };
    for (const Case& c : failures)
    {
        const NodeProbeResult r = g.Run("GitClone", c.properties);
        EXPECT_FALSE(r.returned);
        EXPECT_EQ(r.error.substr(0, c.error.size()), c.error);
        // The output exists but is empty, even in the case where a valid Path was given.
        EXPECT_EQ(r.outputs.at("RepositoryPath"), "");
    }
}

TEST(GitRemoteNodesTest, PushAdvancesTheRemoteAndADeclinedPushFails)
{
    GitRepos g;
    g.MakeRemote();
    // Both clones start from the same commit. Whichever pushes first moves the remote's main away
    // from the other's base.
    g.Git("", {"clone", "-q", g.Url("remote.git"), g.Path("mine")});
    g.Git("", {"clone", "-q", g.Url("remote.git"), g.Path("theirs")});

    g.dir.WriteFile("mine/mine.txt", "mine\n");
    g.Commit("mine", "mine");
    // Neither Remote nor Branch is set, so the node has to arrive at origin and main by itself.
    const NodeProbeResult pushed = g.Run("GitPush", {{"RepositoryPath", g.Path("mine")}});
    ASSERT_TRUE(pushed.returned) << pushed.error;
    EXPECT_EQ(pushed.outputs.at("Message"), "Successfully pushed to origin/main");
    EXPECT_TRUE(pushed.Logged("GitPush: Successfully pushed to origin/main"));
    // Compares the remote's branch with the local commit, since the success message alone would
    // not prove that anything arrived.
    EXPECT_EQ(g.Git("remote.git", {"rev-parse", "main"}), g.Git("mine", {"rev-parse", "HEAD"}));

    // Their commit does not descend from the remote's main any more: not a fast-forward.
    g.dir.WriteFile("theirs/theirs.txt", "theirs\n");
    g.Commit("theirs", "theirs");
    const NodeProbeResult declined = g.Run("GitPush", {{"RepositoryPath", g.Path("theirs")}, {"Branch", "main"}});
    EXPECT_FALSE(declined.returned);
    EXPECT_EQ(declined.outputs.at("Success"), "false");
    // `rfind(text, 0)` can match only at position 0, so a result of 0 means that the error starts
    // with the text. The same idiom is used for the other messages with an open end.
    EXPECT_EQ(declined.error.rfind("GitPush: ", 0), 0u);
    EXPECT_EQ(declined.outputs.at("Message"), declined.error);
    // The remote's main is still the commit pushed from "mine": the declined push moved nothing.
    EXPECT_EQ(g.Git("remote.git", {"rev-parse", "main"}), g.Git("mine", {"rev-parse", "HEAD"}));

    const NodeProbeResult empty = g.Run("GitPush", {});
    EXPECT_EQ(empty.error, "GitPush: RepositoryPath is required");
    // For a missing property Message is a shorter text than the error, unlike the declined push,
    // where the two are equal.
    EXPECT_EQ(empty.outputs.at("Message"), "RepositoryPath required");
    // Remote is the name of a configured remote. A URL is looked up as if it were such a name and
    // fails, even though a repository exists behind it.
    const NodeProbeResult noRemote =
        g.Run("GitPush", {{"RepositoryPath", g.Path("mine")}, {"Remote", g.Url("remote.git")}});
    EXPECT_EQ(noRemote.error.rfind("GitPush: Failed to lookup remote '" + g.Url("remote.git") + "': ", 0), 0u)
        << noRemote.error;
}

TEST(GitRemoteNodesTest, PullWhenUpToDateFastForwardAndWithAConflict)
{
    GitRepos g;
    g.MakeRemote();
    g.Git("", {"clone", "-q", g.Url("remote.git"), g.Path("local")});
    // The second clone stands for someone else's work: its pushes are what the pulls below have to
    // bring in.
    g.Git("", {"clone", "-q", g.Url("remote.git"), g.Path("other")});
    // The flow's own directory is the repository when Path is empty.
    g.probe.flow.directory = g.Path("local");

    const NodeProbeResult upToDate = g.Run("GitPull", {});
    ASSERT_TRUE(upToDate.returned) << upToDate.error;
    EXPECT_EQ(upToDate.outputs.at("Message"), "Already up to date");

    g.dir.WriteFile("other/news.txt", "news\n");
    g.Commit("other", "news");
    g.Git("other", {"push", "-q", "origin", "main"});
    const std::string before = g.Git("local", {"rev-parse", "HEAD"});
    // After this pull three places differ: news.txt is in the working tree, origin/main is at the
    // new commit, and the local branch is still at the old one. The merge is left for the caller
    // to commit.
    const NodeProbeResult forward = g.Run("GitPull", {{"Path", g.Path("local")}});
    ASSERT_TRUE(forward.returned) << forward.error;
    EXPECT_EQ(forward.outputs.at("Message"), "Successfully pulled and merged");
    EXPECT_EQ(ReadFileText(g.dir.Path() / "local/news.txt"), "news\n");
    EXPECT_EQ(g.Git("local", {"rev-parse", "HEAD"}), before) << "the pull commits nothing";
    EXPECT_EQ(g.Git("local", {"rev-parse", "origin/main"}), g.Git("other", {"rev-parse", "HEAD"}));

    // Both sides change README: the merge leaves conflicts, which is a failure.
    g.dir.WriteFile("conflicted/.keep", "");
    // A new clone is used because "local" still carries the uncommitted result of the pull above.
    // It has to be made before "theirs" is pushed; otherwise that commit would already be in its
    // history and the two sides would not diverge.
    g.Git("", {"clone", "-q", g.Url("remote.git"), g.Path("conflicted/repo")});
    g.dir.WriteFile("conflicted/repo/README", "mine\n");
    g.Commit("conflicted/repo", "mine");
    g.dir.WriteFile("other/README", "theirs\n");
    g.Commit("other", "theirs");
    g.Git("other", {"push", "-q", "origin", "main"});
    const NodeProbeResult conflict = g.Run("GitPull", {{"Path", g.Path("conflicted/repo")}});
    EXPECT_FALSE(conflict.returned);
    EXPECT_EQ(conflict.error, "GitPull: Merge left conflicts in the working tree; resolve them and commit");
    EXPECT_EQ(conflict.outputs.at("Message"), conflict.error);
    // The filter U lists unmerged paths, so the conflict is really recorded in the index, and for
    // README alone.
    EXPECT_EQ(g.Git("conflicted/repo", {"diff", "--name-only", "--diff-filter=U"}), "README");

    struct Case
    {
        std::map<std::string, std::string> properties;
        std::string error;
        std::string message; // empty: the error itself
    };
    // The messages tell three stages apart: looking up the remote, finding its branch, and opening
    // the repository. The table holds the start of each, and libgit2's text follows.
    const Case failures[] = {
        {{{"Path", g.Path("local")}, {"Remote", "upstream"}}, "GitPull: Failed to lookup remote 'upstream': ", ""},
        {{{"Path", g.Path("local")}, {"Branch", "master"}}, "GitPull: Failed to find remote branch 'master': ", ""},
        {{{"Path", g.Path("nowhere")}}, "GitPull: Failed to open repository: ", ""},
    };
    for (const Case& c : failures)
    {
        const NodeProbeResult r = g.Run("GitPull", c.properties);
        EXPECT_FALSE(r.returned);
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
        EXPECT_EQ(r.outputs.at("Message"), r.error);
    }
    // Without a directory the fallback for an empty Path is gone. Message is again the short form
    // and not the error itself.
    g.probe.flow.directory.clear();
    const NodeProbeResult noFlow = g.Run("GitPull", {});
    EXPECT_EQ(noFlow.error, "GitPull: Flow context is required when path is empty");
    EXPECT_EQ(noFlow.outputs.at("Message"), "Flow context required");
}
