/*
 * Pushes one branch to a configured remote and reports the outcome in Success and Message. Run
 * reads its inputs, opens the repository, looks up the remote and starts the push. While the push
 * runs, libgit2 calls RecordRefusal with the remote's answer, and Run reads the record afterwards.
 * A push therefore has two ways to fail: the call itself, or a refusal noted during a call that
 * returned normally.
 */
#include <string>

#include <git2.h>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "nodes/system/GitHandles.h"
#include "nodes/system/GitRemoteNodeTypes.h"

NodeDefinition GitPushNodeType::Definition()
{
    return GitDefinition({.type = "GitPush",
                          .name = "Git Push",
                          .inputs = {{"RepositoryPath", "string"}, {"Remote", "string"}, {"Branch", "string"}},
                          .outputs = {{"Success", "boolean"}, {"Message", "string"}}});
}

namespace
{
// The first reference the remote refused, with the remote's reason. The callback supplies
// nothing to the remote; it only reads the per-reference status of the push.
struct PushRefusal
{
    std::string reference;
    std::string status;
};

int RecordRefusal(const char* reference, const char* status, void* payload)
{
    auto* refusal = static_cast<PushRefusal*>(payload);
    // A null status means the remote accepted the reference. An empty reference marks the record
    // as unused, so later refusals do not replace the first.
    if (status && refusal->reference.empty())
    {
        refusal->reference = reference ? reference : "";
        refusal->status = status;
    }
    // A non-zero result would make libgit2 abort the push, so a refusal is only noted here and
    // judged in Run.
    return 0;
}
}

bool GitPushNodeType::Run(const NodeExecutionContext& context)
{
    const std::string repositoryPath = context.GetInput("RepositoryPath", "");
    const std::string remoteName = context.GetInput("Remote", "origin");
    const std::string branch = context.GetInput("Branch", "main");
    auto fail = [&](const std::string& text, bool withGitError) {
        context.SetOutput("Message", ReportFailure(context, text, withGitError));
        return false;
    };
    if (repositoryPath.empty())
    {
        // This case does not go through fail because the Message output has its own shorter text,
        // without the type prefix.
        ReportFailure(context, "RepositoryPath is required", kWithoutGitError);
        context.SetOutput("Message", "RepositoryPath required");
        return false;
    }

    GitRepositoryHandle repository;
    if (const std::optional<GitFailure> failure = OpenRepository(repositoryPath, repository))
        return fail(failure->text, failure->withGitError);
    GitRemoteHandle remote;
    if (git_remote_lookup(Out(remote), repository.get(), remoteName.c_str()) < 0)
        return fail("Failed to lookup remote '" + remoteName + "'", kWithGitError);

    // For "main" this gives "refs/heads/main:refs/heads/main". A forced update would need a
    // leading "+".
    std::string refspec = "refs/heads/" + branch + ":refs/heads/" + branch;
    // git_strarray holds plain char pointers into refspec, so the string must stay alive and
    // unchanged until the push returns.
    char* refspecs[] = {refspec.data()};
    const git_strarray refspecList = {refspecs, 1};
    PushRefusal refusal;
    git_push_options options = GIT_PUSH_OPTIONS_INIT;
    options.callbacks.push_update_reference = &RecordRefusal;
    options.callbacks.payload = &refusal;
    if (git_remote_push(remote.get(), &refspecList, &options) < 0)
        return fail("Failed to push", kWithGitError);
    // git_remote_push can return success although the remote turned the reference down. The reason
    // comes from the remote's status and not from libgit2's last error, so no suffix is added.
    if (!refusal.reference.empty())
        return fail("The remote declined the update of " + refusal.reference + ": " + refusal.status, kWithoutGitError);

    const std::string pushed = "Successfully pushed to " + remoteName + "/" + branch;
    Logger::Instance().LogFlow(LogLevelInfo, "GitPush: " + pushed);
    OutputBoolean(context, "Success", true);
    context.SetOutput("Message", pushed);
    return true;
}
