/*
 * Creates repositories, stages files and commits the index. Each Run checks its inputs, opens what
 * it needs through the base class, does its libgit2 calls and sets the outputs; its local fail
 * lambda reports the error and gives the node's other output a defined value. The nodes share no
 * objects: staging reaches a later commit only through the index file on disk, which is why the
 * add nodes end by writing it. GitInit resolves its path under the flow, while the others open
 * RepositoryPath as given.
 */
#include "nodes/system/GitRepositoryNodeTypes.h"

#include <filesystem>
#include <system_error>

#include <git2.h>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "nodes/system/GitHandles.h"

NodeDefinition GitInitNodeType::Definition()
{
    // The pin names are the keys that Run passes to GetInput, SetOutput and OutputBoolean, so a
    // rename must be made in both places.
    return GitDefinition({.type = "GitInit",
                          .name = "Git Init",
                          .inputs = {{"Path", "string"}},
                          .outputs = {{"Success", "boolean"}, {"RepositoryPath", "string"}}});
}

NodeDefinition GitAddFileNodeType::Definition()
{
    return GitDefinition({.type = "GitAddFile",
                          .name = "Git Add File",
                          .inputs = {{"RepositoryPath", "string"}, {"FilePath", "string"}},
                          .outputs = {{"Success", "boolean"}}});
}

NodeDefinition GitAddFilesNodeType::Definition()
{
    // FilePaths is a single string pin; ParsePathList splits it into the separate paths.
    return GitDefinition({.type = "GitAddFiles",
                          .name = "Git Add Files",
                          .inputs = {{"RepositoryPath", "string"}, {"FilePaths", "string"}},
                          .outputs = {{"Success", "boolean"}, {"AddedCount", "integer"}}});
}

NodeDefinition GitAddFolderNodeType::Definition()
{
    return GitDefinition({.type = "GitAddFolder",
                          .name = "Git Add Folder",
                          .inputs = {{"RepositoryPath", "string"}, {"FolderPath", "string"}},
                          .outputs = {{"Success", "boolean"}, {"AddedCount", "integer"}}});
}

NodeDefinition GitCommitNodeType::Definition()
{
    return GitDefinition({.type = "GitCommit",
                          .name = "Git Commit",
                          .inputs = {{"RepositoryPath", "string"},
                                     {"Message", "string"},
                                     {"AuthorName", "string"},
                                     {"AuthorEmail", "string"}},
                          .outputs = {{"Success", "boolean"}, {"CommitHash", "string"}}});
}

bool GitInitNodeType::Run(const NodeExecutionContext& context)
{
    const std::string path = context.GetInput("Path", "");
    auto fail = [&](const std::string& text, bool withGitError) {
        ReportFailure(context, text, withGitError);
        // The output is cleared so that a failed run does not hand a path to the next node.
        context.SetOutput("RepositoryPath", "");
        return false;
    };
    if (path.empty())
        return fail("Path is required", kWithoutGitError);
    std::string resolved;
    if (!ResolveUnderFlow(context, path, resolved))
        return fail("Flow context is required for relative paths", kWithoutGitError);

    // The error_code overloads are used so that a file system problem becomes a node failure and
    // not an exception.
    std::error_code error;
    const bool exists = std::filesystem::exists(resolved, error);
    // Creation is skipped if the existence check itself failed; the check below then reports that
    // first error. An existing directory goes straight on to git_repository_init.
    if (!error && !exists)
        std::filesystem::create_directories(resolved, error);
    if (error)
        return fail("Failed to create directory: " + error.message(), kWithoutGitError);

    GitRepositoryHandle repository;
    // The 0 asks for a repository with a working tree, not a bare one. On an existing repository
    // libgit2 reinitialises it, so running the node twice on one path is not an error by itself.
    if (git_repository_init(Out(repository), resolved.c_str(), 0) < 0)
        return fail("Failed to initialize repository", kWithGitError);

    Logger::Instance().LogFlow(LogLevelInfo, "GitInit: Initialized repository at " + resolved);
    OutputBoolean(context, "Success", true);
    context.SetOutput("RepositoryPath", resolved);
    return true;
}

bool GitAddFileNodeType::Run(const NodeExecutionContext& context)
{
    const std::string repositoryPath = context.GetInput("RepositoryPath", "");
    const std::string filePath = context.GetInput("FilePath", "");
    auto fail = [&](const std::string& text, bool withGitError) {
        ReportFailure(context, text, withGitError);
        return false;
    };
    if (repositoryPath.empty() || filePath.empty())
        return fail("RepositoryPath and FilePath are required", kWithoutGitError);

    GitRepositoryHandle repository;
    GitIndexHandle index;
    if (const std::optional<GitFailure> failure = OpenIndex(repositoryPath, repository, index))
        return fail(failure->text, failure->withGitError);
    // The path must be relative to the repository's working tree, not to the flow or the process.
    // libgit2 reads the file there, stores its content as a blob and updates the entry in memory.
    if (git_index_add_bypath(index.get(), filePath.c_str()) < 0)
        return fail("Failed to add file", kWithGitError);
    // Until this write the staged entry exists only in this index object and would be lost when
    // the handle is released.
    if (git_index_write(index.get()) < 0)
        return fail("Failed to write index", kWithGitError);

    Logger::Instance().LogFlow(LogLevelInfo, "GitAddFile: Successfully added " + filePath);
    OutputBoolean(context, "Success", true);
    return true;
}

// Tries the text as JSON first and splits it at commas only if it does not parse. Any valid JSON
// settles the matter: array elements that are not strings are skipped, and a number or an object
// gives an empty list. For example, ["a.txt", 5, "b.txt"] gives a.txt and b.txt. A file name that
// contains a comma can only be passed in the JSON form.
std::vector<std::string> GitAddFilesNodeType::ParsePathList(const std::string& text)
{
    std::vector<std::string> paths;
    nlohmann::json parsed;
    std::string error;
    if (ParseJsonText(text, parsed, error))
    {
        if (parsed.is_array())
        {
            for (const nlohmann::json& element : parsed)
            {
                if (element.is_string())
                    paths.push_back(element.get<std::string>());
            }
        }
        return paths;
    }
    size_t start = 0;
    // The bound includes text.size() so that the piece after a final comma is visited too. The
    // last piece sets comma to text.size(), so start becomes size + 1 and the loop ends. "a.txt,
    // b.txt,,c" gives a.txt, b.txt and c.
    while (start <= text.size())
    {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string piece = text.substr(start, comma - start);
        // A piece of nothing but whitespace has no first character to keep and is dropped.
        const size_t first = piece.find_first_not_of(" \t\n\r");
        // The length is last - first + 1: in " b.txt " first is 1 and last is 5, so 5 characters
        // are kept.
        if (first != std::string::npos)
            paths.push_back(piece.substr(first, piece.find_last_not_of(" \t\n\r") - first + 1));
        start = comma + 1;
    }
    return paths;
}

bool GitAddFilesNodeType::Run(const NodeExecutionContext& context)
{
    const std::string repositoryPath = context.GetInput("RepositoryPath", "");
    const std::string filePaths = context.GetInput("FilePaths", "");
    // Declared before fail, which captures it by reference, so AddedCount shows the number reached
    // at the moment of the failure.
    int32_t added = 0;
    auto fail = [&](const std::string& text, bool withGitError) {
        ReportFailure(context, text, withGitError);
        OutputInteger(context, "AddedCount", added);
        return false;
    };
    if (repositoryPath.empty() || filePaths.empty())
        return fail("RepositoryPath and FilePaths are required", kWithoutGitError);
    const std::vector<std::string> paths = ParsePathList(filePaths);
    // Reached when the text holds no usable entry, such as "[]" or " , ".
    if (paths.empty())
        return fail("No valid file paths found", kWithoutGitError);

    GitRepositoryHandle repository;
    GitIndexHandle index;
    if (const std::optional<GitFailure> failure = OpenIndex(repositoryPath, repository, index))
        return fail(failure->text, failure->withGitError);

    Logger& logger = Logger::Instance();
    for (const std::string& path : paths)
    {
        // A failed entry does not stop the loop, so one bad path costs only itself. The warning is
        // built at once because a later libgit2 call may replace the last error.
        if (git_index_add_bypath(index.get(), path.c_str()) != 0)
            logger.LogFlow(LogLevelWarn, "GitAddFiles: Failed to add " + path + GitErrorSuffix());
        else
            ++added;
    }
    // Nothing staged is no success: every listed entry failed.
    if (added == 0)
        return fail("None of the " + std::to_string(paths.size()) + " listed files could be added", kWithoutGitError);
    // One write after the loop saves all added entries together. If it fails, AddedCount still
    // holds the number staged in memory, though none of them reached the disk through this call.
    if (git_index_write(index.get()) < 0)
        return fail("Failed to write index", kWithGitError);

    logger.LogFlow(LogLevelInfo, "GitAddFiles: Successfully added " + std::to_string(added) + " files");
    OutputBoolean(context, "Success", true);
    OutputInteger(context, "AddedCount", added);
    return true;
}

bool GitAddFolderNodeType::Run(const NodeExecutionContext& context)
{
    const std::string repositoryPath = context.GetInput("RepositoryPath", "");
    const std::string folderPath = context.GetInput("FolderPath", "");
    int32_t added = 0;
    auto fail = [&](const std::string& text, bool withGitError) {
        ReportFailure(context, text, withGitError);
        OutputInteger(context, "AddedCount", added);
        return false;
    };
    if (repositoryPath.empty() || folderPath.empty())
        return fail("RepositoryPath and FolderPath are required", kWithoutGitError);

    GitRepositoryHandle repository;
    GitIndexHandle index;
    if (const std::optional<GitFailure> failure = OpenIndex(repositoryPath, repository, index))
        return fail(failure->text, failure->withGitError);

    // git_index_add_all does not return how many entries it added, so the size is taken before and
    // after.
    const size_t before = git_index_entrycount(index.get());
    // git_strarray wants a non-const char pointer. The cast only satisfies that type, and
    // folderPath has to outlive the call because the pattern points into it.
    char* pattern = const_cast<char*>(folderPath.c_str());
    const git_strarray pathspec = {&pattern, 1};
    // The default flag leaves ignored files out and treats the text as a pattern. The two null
    // arguments mean that there is no callback to filter the matches and no payload for it.
    if (git_index_add_all(index.get(), &pathspec, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr) < 0)
        return fail("Failed to add folder", kWithGitError);
    // An index that grows from 10 to 13 entries gives 3. A file that was already tracked is
    // restaged without changing the size, so a successful run can report 0.
    added = static_cast<int32_t>(git_index_entrycount(index.get()) - before);
    if (git_index_write(index.get()) < 0)
        return fail("Failed to write index", kWithGitError);

    Logger::Instance().LogFlow(LogLevelInfo,
                               "GitAddFolder: Successfully added folder with " + std::to_string(added) + " files");
    OutputBoolean(context, "Success", true);
    OutputInteger(context, "AddedCount", added);
    return true;
}

bool GitCommitNodeType::Run(const NodeExecutionContext& context)
{
    const std::string repositoryPath = context.GetInput("RepositoryPath", "");
    const std::string message = context.GetInput("Message", "");
    const std::string authorName = context.GetInput("AuthorName", "");
    const std::string authorEmail = context.GetInput("AuthorEmail", "");
    auto fail = [&](const std::string& text, bool withGitError) {
        ReportFailure(context, text, withGitError);
        // An empty hash marks the failure for nodes that read CommitHash.
        context.SetOutput("CommitHash", "");
        return false;
    };
    if (repositoryPath.empty() || message.empty())
        return fail("RepositoryPath and Message are required", kWithoutGitError);

    GitRepositoryHandle repository;
    if (const std::optional<GitFailure> failure = OpenRepository(repositoryPath, repository))
        return fail(failure->text, failure->withGitError);

    GitSignatureHandle signature;
    // Name and email count only as a pair. If either is empty, the other is ignored and the
    // identity comes from the repository's git configuration.
    if (!authorName.empty() && !authorEmail.empty())
    {
        if (git_signature_now(Out(signature), authorName.c_str(), authorEmail.c_str()) < 0)
            return fail("Failed to create signature", kWithGitError);
    }
    else if (git_signature_default(Out(signature), repository.get()) < 0)
    {
        // libgit2 fails here if user.name or user.email is not configured, so on such a machine
        // both author inputs must be given.
        return fail("Failed to get default signature", kWithGitError);
    }

    // No HEAD commit (a new branch) means a root commit, not an error.
    GitReferenceHandle head;
    // An empty parent handle is what later makes this a commit without parents.
    GitCommitHandle parent;
    if (git_repository_head(Out(head), repository.get()) == 0)
    {
        // git_repository_head gives a resolved reference, so its target is directly the id of the
        // commit, also when HEAD is detached.
        if (const git_oid* target = git_reference_target(head.get()))
            git_commit_lookup(Out(parent), repository.get(), target);
    }

    GitIndexHandle index;
    // This reads the index as the add nodes left it on disk. Changes in the working tree that were
    // not staged do not enter the commit.
    if (git_repository_index(Out(index), repository.get()) < 0)
        return fail("Failed to get index", kWithGitError);
    git_oid treeId;
    // Stores the index content as tree objects and yields the root's id. libgit2 refuses this
    // while the index holds unresolved conflicts. There is no comparison with the parent's tree,
    // so an unchanged index still produces a commit.
    if (git_index_write_tree(&treeId, index.get()) < 0)
        return fail("Failed to write tree", kWithGitError);
    GitTreeHandle tree;
    // git_commit_create takes a tree object and not an id, so the tree just written is loaded
    // again.
    if (git_tree_lookup(Out(tree), repository.get(), &treeId) < 0)
        return fail("Failed to lookup tree", kWithGitError);

    // With no parent the array holds one null pointer, but the count passed below is then 0, so it
    // is not read.
    const git_commit* parents[] = {parent.get()};
    git_oid commitId;
    // Naming "HEAD" moves the current branch to the new commit in the same call; libgit2 requires
    // the first parent to be the branch's tip at that time. One signature serves as both author
    // and committer, and the null encoding means UTF-8.
    if (git_commit_create(&commitId, repository.get(), "HEAD", signature.get(), signature.get(), nullptr,
                          message.c_str(), tree.get(), parent ? 1 : 0, parents) < 0)
        return fail("Failed to create commit", kWithGitError);

    // The extra byte holds the terminating zero that git_oid_tostr writes after the hex digits.
    char hash[GIT_OID_HEXSZ + 1];
    git_oid_tostr(hash, sizeof(hash), &commitId);
    Logger::Instance().LogFlow(LogLevelInfo, std::string("GitCommit: Successfully created commit ") + hash);
    OutputBoolean(context, "Success", true);
    context.SetOutput("CommitHash", hash);
    return true;
}
