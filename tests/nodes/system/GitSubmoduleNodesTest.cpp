/*
 * Exercises the five submodule nodes on a superproject whose submodule has a submodule of its own.
 * Adding is tested for its result, its failures and its rollback when the clone fails. The other
 * four run on one fresh clone as a sequence: init writes the URL into the configuration, sync
 * refreshes it, update checks out the content, and deinit undoes the registration. Each step
 * relies on the state the one before has left, so steps cannot be reordered freely. The command
 * line builds the projects and reads the results back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "GitTestRepos.h"

namespace fs = std::filesystem;

namespace
{
// "lib" (with a file lib.txt and its own submodule "inner" holding inner.txt) and a superproject
// "super" with one commit, made with the command line.
void MakeProjects(GitRepos& g)
{
    // The order follows the nesting: "inner" must exist before "lib" can add it, and the commit in
    // "lib" must be made before others clone it, because a clone knows a submodule only from the
    // commit that records it.
    g.MakeRepository("inner", "inner.txt", "inner\n");
    g.MakeRepository("lib", "lib.txt", "lib\n");
    g.Git("lib", {"submodule", "add", "-q", g.Url("inner"), "inner"});
    g.Commit("lib", "add inner");
    g.MakeRepository("super");
}
}

TEST(GitSubmoduleNodesTest, AddClonesTheSubmoduleAndACommitRecordsIt)
{
    GitRepos g;
    MakeProjects(g);
    const NodeProbeResult added =
        g.Run("GitSubmoduleAdd",
              {{"RepoPath", g.Path("super")}, {"SubmoduleUrl", g.Url("lib")}, {"SubmodulePath", "libs/lib"}});
    ASSERT_TRUE(added.returned) << added.error;
    EXPECT_EQ(added.outputs.at("SubmodulePath"), "libs/lib");
    EXPECT_TRUE(added.Logged("GitSubmoduleAdd: Successfully added submodule at libs/lib"));
    // The submodule has its content, and .gitmodules and the gitlink are staged.
    EXPECT_EQ(ReadFileText(g.dir.Path() / "super/libs/lib/lib.txt"), "lib\n");
    // With `-f` git reads .gitmodules itself and not the repository's configuration, so this
    // checks the entry that is shared through commits.
    EXPECT_EQ(g.Git("super", {"config", "-f", ".gitmodules", "submodule.libs/lib.url"}), g.Url("lib"));
    EXPECT_EQ(g.Git("super", {"diff", "--cached", "--name-only"}), ".gitmodules\nlibs/lib");

    ASSERT_TRUE(g.Run("GitCommit", {{"RepositoryPath", g.Path("super")},
                                    {"Message", "add lib"},
                                    {"AuthorName", "A"},
                                    {"AuthorEmail", "a@example.com"}})
                    .returned);
    // The leading space means that the submodule is checked out at exactly the commit the
    // superproject records. A "-" would mark it as not initialised, a "+" as being at another
    // commit.
    EXPECT_EQ(g.Git("super", {"submodule", "status"}),
              " " + g.Git("lib", {"rev-parse", "HEAD"}) + " libs/lib (heads/main)");

    struct Case
    {
        std::map<std::string, std::string> properties;
        std::string error;
    };
    // The first three cases each supply one more property and so fix the order of the checks. The
    // last two separate the stages of an add: libs/lib is already registered, so its setup fails,
    // while "other" passes the setup and fails when the missing repository is cloned.
    const Case failures[] = {
        {{}, "GitSubmoduleAdd: RepoPath is required"},
        {{{"RepoPath", g.Path("super")}}, "GitSubmoduleAdd: SubmoduleUrl is required"},
        {{{"RepoPath", g.Path("super")}, {"SubmoduleUrl", g.Url("lib")}}, "GitSubmoduleAdd: SubmodulePath is required"},
        {{{"RepoPath", "super"}, {"SubmoduleUrl", "u"}, {"SubmodulePath", "p"}},
         "GitSubmoduleAdd: Flow context is required for relative paths"},
        {{{"RepoPath", g.Path("super")}, {"SubmoduleUrl", g.Url("lib")}, {"SubmodulePath", "libs/lib"}},
         "GitSubmoduleAdd: Failed to setup submodule: "},
        {{{"RepoPath", g.Path("super")}, {"SubmoduleUrl", g.Url("absent")}, {"SubmodulePath", "other"}},
         "GitSubmoduleAdd: Failed to clone submodule: "},
    };
    for (const Case& c : failures)
    {
        SCOPED_TRACE(c.error);
        const NodeProbeResult r = g.Run("GitSubmoduleAdd", c.properties);
        EXPECT_FALSE(r.returned);
        EXPECT_EQ(r.error.substr(0, c.error.size()), c.error);
        EXPECT_EQ(r.outputs.at("Success"), "false");
        // The output is empty even for the cases that passed a SubmodulePath.
        EXPECT_EQ(r.outputs.at("SubmodulePath"), "");
    }
}

// A clone that fails takes back everything the setup wrote, so the same add can be tried again:
// in a repository without submodules and in one whose .gitmodules already lists one.
TEST(GitSubmoduleNodesTest, FailedCloneLeavesTheSuperprojectAsItWas)
{
    struct Case
    {
        const char* name;
        bool withSubmodule;
        const char* path;
    };
    // The three cases leave different things to undo. "plain" creates one directory, "nested" also
    // creates the parents libs and libs/deep, and "existing" extends a .gitmodules whose earlier
    // entry has to survive.
    const Case cases[] = {{"plain", false, "other"}, {"nested", false, "libs/deep/other"}, {"existing", true, "other"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own projects, since the retry at the end changes the superproject for
        // good.
        GitRepos g;
        MakeProjects(g);
        if (c.withSubmodule)
        {
            g.Git("super", {"submodule", "add", "-q", g.Url("lib"), "libs/lib"});
            g.Commit("super", "add lib");
        }
        const fs::path super = g.dir.Path() / "super";
        // The working tree (outside .git), the configuration and what git status reports.
        const auto snapshot = [&] {
            std::vector<std::string> state;
            for (auto it = fs::recursive_directory_iterator(super); it != fs::recursive_directory_iterator(); ++it)
            {
                // An entry called .git is itself listed but not entered, at whatever depth it
                // lies. Git's internal files may change without the superproject counting as
                // changed.
                if (it->path().filename() == ".git")
                    it.disable_recursion_pending();
                state.push_back(it->path().lexically_relative(super).string());
            }
            // The order of a directory iteration is unspecified, so two walks over the same tree
            // could differ. Sorting comes before the three texts are appended, which keeps those
            // at fixed places at the end.
            std::sort(state.begin(), state.end());
            // The marker keeps a missing .gitmodules distinct from an empty one, so a rollback
            // that leaves an empty file behind is noticed.
            state.push_back(fs::exists(super / ".gitmodules") ? ReadFileText(super / ".gitmodules") : "no .gitmodules");
            state.push_back(ReadFileText(super / ".git/config"));
            // `--ignored` lists ignored files too, so a leftover cannot hide behind an ignore
            // rule.
            state.push_back(g.Git("super", {"status", "--porcelain", "--ignored"}));
            return state;
        };
        const std::vector<std::string> before = snapshot();

        const NodeProbeResult failed =
            g.Run("GitSubmoduleAdd",
                  {{"RepoPath", g.Path("super")}, {"SubmoduleUrl", g.Url("absent")}, {"SubmodulePath", c.path}});
        EXPECT_FALSE(failed.returned);
        EXPECT_EQ(failed.error.rfind("GitSubmoduleAdd: Failed to clone submodule: ", 0), 0u) << failed.error;
        EXPECT_EQ(snapshot(), before);
        // The snapshot does not look inside .git, so the submodule's own git directory under
        // .git/modules needs this separate check.
        EXPECT_FALSE(fs::exists(super / ".git/modules" / c.path));

        // The same path with a URL that works. The add would fail in its setup if an entry from
        // the first attempt were still registered.
        const NodeProbeResult retried =
            g.Run("GitSubmoduleAdd",
                  {{"RepoPath", g.Path("super")}, {"SubmoduleUrl", g.Url("lib")}, {"SubmodulePath", c.path}});
        ASSERT_TRUE(retried.returned) << retried.error;
        EXPECT_EQ(ReadFileText(super / c.path / "lib.txt"), "lib\n");
        EXPECT_EQ(g.Git("super", {"config", "-f", ".gitmodules", std::string("submodule.") + c.path + ".url"}),
                  g.Url("lib"));
    }
}

TEST(GitSubmoduleNodesTest, InitSyncUpdateAndDeinitOnAFreshClone)
{
    GitRepos g;
    MakeProjects(g);
    g.Git("super", {"submodule", "add", "-q", g.Url("lib"), "libs/lib"});
    g.Commit("super", "add lib");
    // A plain clone brings .gitmodules along but does not initialise the submodule: its URL is not
    // yet in the configuration and its directory has no content.
    g.Git("", {"clone", "-q", g.Path("super"), g.Path("clone")});
    const std::string clone = g.Path("clone");

    // A filter that matches nothing visits nothing and succeeds.
    const NodeProbeResult none = g.Run("GitSubmoduleInit", {{"RepoPath", clone}, {"SubmodulePath", "libs/other"}});
    EXPECT_TRUE(none.returned);
    EXPECT_EQ(none.outputs.at("InitializedCount"), "0");
    EXPECT_TRUE(none.Logged("GitSubmoduleInit: Successfully initialized 0 submodule(s)"));

    const NodeProbeResult init = g.Run("GitSubmoduleInit", {{"RepoPath", clone}, {"SubmodulePath", "libs/lib"}});
    ASSERT_TRUE(init.returned) << init.error;
    EXPECT_EQ(init.outputs.at("InitializedCount"), "1");
    // Init has copied the URL from .gitmodules into the clone's own configuration, the entry that
    // the later steps read and change.
    EXPECT_EQ(g.Git("clone", {"config", "submodule.libs/lib.url"}), g.Url("lib"));

    // Sync copies a changed URL from .gitmodules into the configuration.
    g.Git("clone", {"config", "-f", ".gitmodules", "submodule.libs/lib.url", g.Url("lib") + "/"});
    // The added slash makes the URL in .gitmodules differ as text from the configured one, so the
    // copy can be observed.
    const NodeProbeResult sync = g.Run("GitSubmoduleSync", {{"RepoPath", clone}});
    ASSERT_TRUE(sync.returned) << sync.error;
    EXPECT_EQ(sync.outputs.at("SyncedCount"), "1");
    EXPECT_EQ(g.Git("clone", {"config", "submodule.libs/lib.url"}), g.Url("lib") + "/");
    // Puts the committed .gitmodules back, and the second sync carries the original URL into the
    // configuration again. The check after the refused deinit expects it without the slash.
    g.Git("clone", {"checkout", "-q", ".gitmodules"});
    g.Run("GitSubmoduleSync", {{"RepoPath", clone}});

    // "yes" is not the exact "true": without Recursive the inner submodule stays empty.
    const NodeProbeResult update = g.Run("GitSubmoduleUpdate", {{"RepoPath", clone}, {"Recursive", "yes"}});
    ASSERT_TRUE(update.returned) << update.error;
    EXPECT_EQ(update.outputs.at("UpdatedCount"), "1");
    EXPECT_EQ(ReadFileText(g.dir.Path() / "clone/libs/lib/lib.txt"), "lib\n");
    EXPECT_FALSE(fs::exists(g.dir.Path() / "clone/libs/lib/inner/inner.txt"));
    // The submodule is at the commit the superproject records, which is the head of "lib" as it
    // has not moved since.
    EXPECT_EQ(g.Git("clone/libs/lib", {"rev-parse", "HEAD"}), g.Git("lib", {"rev-parse", "HEAD"}));

    // Recursive goes on into the submodule's own submodules and counts them.
    const NodeProbeResult recursive = g.Run("GitSubmoduleUpdate", {{"RepoPath", clone}, {"Recursive", "true"}});
    ASSERT_TRUE(recursive.returned) << recursive.error;
    // The count covers libs/lib and its "inner": 1 + 1 = 2. The submodule that was already up to
    // date is counted again.
    EXPECT_EQ(recursive.outputs.at("UpdatedCount"), "2");
    EXPECT_EQ(ReadFileText(g.dir.Path() / "clone/libs/lib/inner/inner.txt"), "inner\n");

    // Local work in the submodule blocks a deinit unless Force is set.
    g.dir.WriteFile("clone/libs/lib/lib.txt", "changed\n");
    const NodeProbeResult refused = g.Run("GitSubmoduleDeinit", {{"RepoPath", clone}});
    EXPECT_FALSE(refused.returned);
    EXPECT_EQ(refused.error, "GitSubmoduleDeinit: Failed to deinitialize submodules: Submodule 'libs/lib' has local "
                             "modifications; set Force to deinitialize it anyway");
    EXPECT_EQ(refused.outputs.at("DeinitializedCount"), "0");
    // The URL is still configured: the refusal came before anything was removed.
    EXPECT_EQ(g.Git("clone", {"config", "submodule.libs/lib.url"}), g.Url("lib"));

    // Force takes "1" as well as "true", which the second deinit below uses. The modified lib.txt
    // no longer stands in the way.
    const NodeProbeResult deinit = g.Run("GitSubmoduleDeinit", {{"RepoPath", clone}, {"Force", "1"}});
    ASSERT_TRUE(deinit.returned) << deinit.error;
    EXPECT_EQ(deinit.outputs.at("DeinitializedCount"), "1");
    // `git config` ends with status 1 when the key is absent, hence the 1 here: the deinit has
    // removed the entry.
    g.Git("clone", {"config", "submodule.libs/lib.url"}, 1);
    // Without its url entry the submodule still counts as deinitialised.
    const NodeProbeResult again = g.Run("GitSubmoduleDeinit", {{"RepoPath", clone}, {"Force", "true"}});
    EXPECT_TRUE(again.returned) << again.error;
    EXPECT_EQ(again.outputs.at("DeinitializedCount"), "1");
}

TEST(GitSubmoduleNodesTest, PassFailuresBeforeThePass)
{
    // No repository is created, because each run below has to fail before it could visit a
    // submodule.
    GitRepos g;
    struct Case
    {
        const char* type;
        // The name of the output that holds the node's count. It differs from node to node, while
        // the error texts differ only in the type at their start.
        const char* countPin;
    };
    const Case cases[] = {{"GitSubmoduleInit", "InitializedCount"},
                          {"GitSubmoduleSync", "SyncedCount"},
                          {"GitSubmoduleUpdate", "UpdatedCount"},
                          {"GitSubmoduleDeinit", "DeinitializedCount"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        const std::string type = c.type;
        // The three runs go one check further each time: no path, a relative path with no flow
        // directory to resolve it, and an absolute path where no repository exists. Only the last
        // gets as far as libgit2, so its message has an open end.
        const NodeProbeResult empty = g.Run(type, {});
        EXPECT_EQ(empty.error, type + ": RepoPath is required");
        EXPECT_EQ(empty.outputs.at(c.countPin), "0");
        const NodeProbeResult relative = g.Run(type, {{"RepoPath", "repo"}});
        EXPECT_EQ(relative.error, type + ": Flow context is required for relative paths");
        const NodeProbeResult missing = g.Run(type, {{"RepoPath", g.Path("missing")}});
        EXPECT_EQ(missing.error.rfind(type + ": Failed to open repository: ", 0), 0u) << missing.error;
        EXPECT_EQ(missing.outputs.at("Success"), "false");
        // The count is set to "0" on failure too, so a flow reading it does not find it missing.
        EXPECT_EQ(missing.outputs.at(c.countPin), "0");
    }
}
