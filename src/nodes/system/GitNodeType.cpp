/*
 * Carries the steps the git nodes share. Execute is the way in: it checks for a flows directory
 * where the node asks for one, starts libgit2 and hands over to the node's Run. Run can then open
 * a repository through the Open helpers, which fill handles owned by the caller and return an
 * empty optional on success. On failure they report nothing themselves: they return a GitFailure,
 * whose text and flag the caller passes to ReportFailure.
 */
#include "nodes/system/GitNodeType.h"

#include <filesystem>

#include <git2.h>

#include "engine/NodeExecutionContext.h"
#include "nodes/system/GitHandles.h"

NodeDefinition GitNodeType::GitDefinition(NodeDefinition definition)
{
    definition.category = "Git";
    definition.executionInputs = {kExecIn};
    definition.executionOutputs = {kExecOut};
    definition.color = {240, 80, 50};
    return definition;
}

bool GitNodeType::Execute(const NodeExecutionContext& context)
{
    // This exit comes before Run and ReportFailure, so the node returns false with no message and
    // no output set.
    if (NeedsFlowsDirectory() && !context.flowsDir)
        return false;
    // libgit2 counts its initialisations, so every call may do this; it is never shut down.
    git_libgit2_init();
    return Run(context);
}

std::string GitNodeType::ReportFailure(const NodeExecutionContext& context, const std::string& text,
                                       bool withGitError) const
{
    // The suffix is read before Fail runs, while libgit2's last error is still that of the failed
    // step.
    const std::string message = text + (withGitError ? GitErrorSuffix() : std::string());
    Fail(context, message);
    return GetDefinition().type + ": " + message;
}

bool GitNodeType::HasFlowDirectory(const NodeExecutionContext& context) { return !context.flow->directory.empty(); }

std::string GitNodeType::FlowDirectory(const NodeExecutionContext& context)
{
    return HasFlowDirectory(context) ? context.flow->directory : std::string();
}

bool GitNodeType::ResolveUnderFlow(const NodeExecutionContext& context, const std::string& path, std::string& resolved)
{
    const std::filesystem::path given(path);
    if (given.is_absolute())
    {
        resolved = path;
        return true;
    }
    // A flow's files live in the directory it was opened from, whatever its name says.
    if (!HasFlowDirectory(context))
        return false;
    // With the directory "/work/demo", "repo" becomes "/work/demo/repo". The join is not
    // normalised, so ".." parts stay in the result.
    resolved = (std::filesystem::path(context.flow->directory) / given).string();
    return true;
}

std::optional<GitNodeType::GitFailure> GitNodeType::OpenRepository(const std::string& path,
                                                                   GitRepositoryHandle& repository)
{
    if (git_repository_open(Out(repository), path.c_str()) < 0)
        return GitFailure{"Failed to open repository", kWithGitError};
    return std::nullopt;
}

std::optional<GitNodeType::GitFailure> GitNodeType::OpenIndex(const std::string& path, GitRepositoryHandle& repository,
                                                              GitIndexHandle& index)
{
    if (std::optional<GitFailure> failure = OpenRepository(path, repository))
        return failure;
    // The index comes from the repository just opened, so a failure here still leaves the caller's
    // repository handle filled.
    if (git_repository_index(Out(index), repository.get()) < 0)
        return GitFailure{"Failed to get index", kWithGitError};
    return std::nullopt;
}

std::optional<GitNodeType::GitFailure> GitNodeType::OpenUnderFlow(const NodeExecutionContext& context,
                                                                  const std::string& path,
                                                                  GitRepositoryHandle& repository)
{
    std::string resolved;
    if (!ResolveUnderFlow(context, path, resolved))
        return GitFailure{"Flow context is required for relative paths", kWithoutGitError};
    return OpenRepository(resolved, repository);
}
