/*
 * Clones a repository, or fetches a remote branch and merges it into an existing one, through
 * libgit2. Each Run reads its inputs, settles the directory, then makes its libgit2 calls in order
 * and stops at the first that fails. Failures pass through a local lambda that reports them and
 * sets the node's second output, so later nodes do not see a stale value. The libgit2 objects sit
 * in owning handles, which lets every early return free them.
 */
#include <climits>
#include <filesystem>

#include <git2.h>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "nodes/system/GitHandles.h"
#include "nodes/system/GitRemoteNodeTypes.h"

NodeDefinition GitCloneNodeType::Definition()
{
    return GitDefinition({.type = "GitClone",
                          .name = "Git Clone",
                          .inputs = {{"Url", "string"},
                                     {"Path", "string"},
                                     {"Branch", "string"},
                                     {"Depth", "integer"},
                                     {"IsBare", "boolean"},
                                     {"CheckoutBranch", "boolean"}},
                          .outputs = {{"Success", "boolean"}, {"RepositoryPath", "string"}}});
}

NodeDefinition GitPullNodeType::Definition()
{
    return GitDefinition({.type = "GitPull",
                          .name = "Git Pull",
                          .inputs = {{"Path", "string"}, {"Remote", "string"}, {"Branch", "string"}},
                          .outputs = {{"Success", "boolean"}, {"Message", "string"}}});
}

namespace
{
// Leading white space, then a decimal integer from the start; anything else, or a value beyond
// 32 bits, is 0.
int32_t ReadDepth(const std::string& text)
{
    // The range test comes before the cast, so a large value cannot wrap into a valid depth: "5"
    // gives 5, while "3000000000" is above 2147483647 and gives 0.
    int64_t value = 0;
    if (text.empty() || !ReadInteger(text, value) || value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<int32_t>(value);
}
}

bool GitCloneNodeType::Run(const NodeExecutionContext& context)
{
    const std::string url = context.GetInput("Url", "");
    const std::string path = context.GetInput("Path", "");
    const std::string branch = context.GetInput("Branch", "");
    const std::string depthText = context.GetInput("Depth", "0");
    const std::string isBare = context.GetInput("IsBare", "false");
    const std::string checkoutBranch = context.GetInput("CheckoutBranch", "true");
    // The flag says whether libgit2's own message belongs to the failure. The input checks pass
    // kWithoutGitError, since no libgit2 call has failed at that point.
    auto fail = [&](const std::string& text, bool withGitError) {
        ReportFailure(context, text, withGitError);
        context.SetOutput("RepositoryPath", "");
        return false;
    };
    if (url.empty())
        return fail("Url is required", kWithoutGitError);
    if (path.empty())
        return fail("Path is required", kWithoutGitError);
    std::string resolved;
    if (!ResolveUnderFlow(context, path, resolved))
        return fail("Flow context is required for relative paths", kWithoutGitError);

    const int32_t depth = ReadDepth(depthText);
    // Depth only leads to this warning; it is not put into the clone options. Zero, negative and
    // unreadable values pass without one.
    if (depth >= 1)
    {
        Logger::Instance().LogFlow(LogLevelWarn, "GitClone: Depth " + std::to_string(depth) +
                                                     " is not supported by this build's libgit2; cloning the "
                                                     "full history");
    }

    // The initializer sets the version fields that libgit2 checks, so the struct must start from
    // it and not from zeros.
    git_clone_options options = GIT_CLONE_OPTIONS_INIT;
    // With GIT_CHECKOUT_NONE the history is still fetched, but no files are written to the working
    // tree.
    options.checkout_opts.checkout_strategy = IsTrueOrOne(checkoutBranch) ? GIT_CHECKOUT_SAFE : GIT_CHECKOUT_NONE;
    options.bare = IsTrueOrOne(isBare) ? 1 : 0;
    // A null pointer makes libgit2 take the remote's default branch. Otherwise the option points
    // into the local string, which must stay alive and unchanged until git_clone returns.
    options.checkout_branch = branch.empty() ? nullptr : branch.c_str();

    GitRepositoryHandle repository;
    // The temporary from Out hands the repository to the handle when the condition has been
    // evaluated, so the handle is ready from the next statement on, not within the same
    // expression.
    if (git_clone(Out(repository), url.c_str(), resolved.c_str(), &options) < 0)
        return fail("Failed to clone repository", kWithGitError);

    Logger::Instance().LogFlow(LogLevelInfo, "GitClone: Successfully cloned repository to " + resolved);
    OutputBoolean(context, "Success", true);
    context.SetOutput("RepositoryPath", resolved);
    return true;
}

bool GitPullNodeType::Run(const NodeExecutionContext& context)
{
    const std::string path = context.GetInput("Path", "");
    const std::string remoteName = context.GetInput("Remote", "origin");
    const std::string branch = context.GetInput("Branch", "main");
    auto fail = [&](const std::string& text, bool withGitError) {
        context.SetOutput("Message", ReportFailure(context, text, withGitError));
        return false;
    };

    std::string directory;
    if (path.empty())
    {
        if (!HasFlowDirectory(context))
        {
            // This path does not use the lambda because "Message" gets a shorter text than the one
            // reported.
            ReportFailure(context, "Flow context is required when path is empty", kWithoutGitError);
            context.SetOutput("Message", "Flow context required");
            return false;
        }
        directory = FlowDirectory(context);
    }
    else if (!ResolveUnderFlow(context, path, directory))
    {
        directory = path; // relative, and no flow to join it under
    }

    GitRepositoryHandle repository;
    if (const std::optional<GitFailure> failure = OpenRepository(directory, repository))
        return fail(failure->text, failure->withGitError);
    GitRemoteHandle remote;
    if (git_remote_lookup(Out(remote), repository.get(), remoteName.c_str()) < 0)
        return fail("Failed to lookup remote '" + remoteName + "'", kWithGitError);
    git_fetch_options fetchOptions = GIT_FETCH_OPTIONS_INIT;
    // The null refspec list makes libgit2 use the ones configured for the remote. These decide
    // which tracking references the fetch updates, so the lookup below has to come after it.
    if (git_remote_fetch(remote.get(), nullptr, &fetchOptions, nullptr) < 0)
        return fail("Failed to fetch from remote", kWithGitError);

    GitReferenceHandle trackingBranch;
    // For remote "origin" and branch "main" this is "refs/remotes/origin/main", the local record
    // of the remote branch and not the local branch itself.
    const std::string trackingName = "refs/remotes/" + remoteName + "/" + branch;
    if (git_reference_lookup(Out(trackingBranch), repository.get(), trackingName.c_str()) < 0)
        return fail("Failed to find remote branch '" + branch + "'", kWithGitError);
    GitAnnotatedCommitHandle theirs;
    // The target is null for a symbolic reference, which names another reference instead of a
    // commit. The pointer belongs to trackingBranch, so that handle must outlive its use.
    const git_oid* target = git_reference_target(trackingBranch.get());
    if (!target || git_annotated_commit_lookup(Out(theirs), repository.get(), target) < 0)
        return fail("Failed to lookup commit", kWithGitError);

    // The array borrows the commit from its handle and serves both the analysis and the merge, so
    // "theirs" must stay alive through both calls.
    const git_annotated_commit* heads[] = {theirs.get()};
    git_merge_analysis_t analysis = GIT_MERGE_ANALYSIS_NONE;
    git_merge_preference_t preference = GIT_MERGE_PREFERENCE_NONE;
    if (git_merge_analysis(&analysis, &preference, repository.get(), heads, 1) < 0)
        return fail("Failed to analyze merge", kWithGitError);

    Logger& logger = Logger::Instance();
    // The analysis is a set of bit flags, so it is tested with a mask and not for equality.
    // Returning here leaves the index and working tree untouched.
    if (analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE)
    {
        logger.LogFlow(LogLevelInfo, "GitPull: Already up to date");
        OutputBoolean(context, "Success", true);
        context.SetOutput("Message", "Already up to date");
        return true;
    }

    git_merge_options mergeOptions = GIT_MERGE_OPTIONS_INIT;
    git_checkout_options checkoutOptions = GIT_CHECKOUT_OPTIONS_INIT;
    // The safe strategy refuses to overwrite local changes that are not committed; git_merge then
    // fails instead of losing them.
    checkoutOptions.checkout_strategy = GIT_CHECKOUT_SAFE;
    if (git_merge(repository.get(), heads, 1, &mergeOptions, &checkoutOptions) < 0)
        return fail("Failed to merge", kWithGitError);

    // The merge records conflicts in the index and still returns success: that is no clean pull.
    GitIndexHandle index;
    if (git_repository_index(Out(index), repository.get()) < 0)
        return fail("Failed to get index", kWithGitError);
    // No libgit2 call has failed here, so its last error would have nothing to do with the
    // conflicts and is left out.
    if (git_index_has_conflicts(index.get()))
        return fail("Merge left conflicts in the working tree; resolve them and commit", kWithoutGitError);

    logger.LogFlow(LogLevelInfo, "GitPull: Successfully pulled and merged");
    OutputBoolean(context, "Success", true);
    context.SetOutput("Message", "Successfully pulled and merged");
    return true;
}
