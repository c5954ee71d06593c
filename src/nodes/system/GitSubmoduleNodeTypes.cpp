/*
 * Adds, initialises, syncs, updates and deinitialises submodules. Adding is a sequence of its own:
 * it records the superproject's state, sets the submodule up, clones it and stages the result, and
 * a failed clone puts the recorded state back. The other four share GitSubmodulePassNodeType::Run,
 * which opens the repository and lets libgit2 walk its submodules. For each one VisitSubmodule
 * applies the path filter and calls the node's Step, with a SubmodulePassState carrying the
 * options in and the count and result out. RepoPath may be relative to the flow's directory.
 */
#include "nodes/system/GitSubmoduleNodeTypes.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "core/AtomicFile.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "nodes/system/GitHandles.h"

NodeDefinition GitSubmoduleAddNodeType::Definition()
{
    // SubmodulePath is both an input and an output: the output carries the path that libgit2
    // recorded, or an empty string after a failure.
    return GitDefinition({.type = "GitSubmoduleAdd",
                          .name = "Git Submodule Add",
                          .inputs = {{"RepoPath", "string"}, {"SubmoduleUrl", "string"}, {"SubmodulePath", "string"}},
                          .outputs = {{"Success", "boolean"}, {"SubmodulePath", "string"}}});
}

NodeDefinition GitSubmoduleDeinitNodeType::Definition()
{
    return GitDefinition({.type = "GitSubmoduleDeinit",
                          .name = "Git Submodule Deinit",
                          .inputs = {{"RepoPath", "string"}, {"SubmodulePath", "string"}, {"Force", "boolean"}},
                          .outputs = {{"Success", "boolean"}, {"DeinitializedCount", "integer"}}});
}

NodeDefinition GitSubmoduleInitNodeType::Definition()
{
    return GitDefinition({.type = "GitSubmoduleInit",
                          .name = "Git Submodule Init",
                          .inputs = {{"RepoPath", "string"}, {"SubmodulePath", "string"}},
                          .outputs = {{"Success", "boolean"}, {"InitializedCount", "integer"}}});
}

NodeDefinition GitSubmoduleSyncNodeType::Definition()
{
    return GitDefinition({.type = "GitSubmoduleSync",
                          .name = "Git Submodule Sync",
                          .inputs = {{"RepoPath", "string"}, {"SubmodulePath", "string"}},
                          .outputs = {{"Success", "boolean"}, {"SyncedCount", "integer"}}});
}

NodeDefinition GitSubmoduleUpdateNodeType::Definition()
{
    // The pins state no defaults. ReadOptions supplies them: InitIfNeeded counts as true and
    // Recursive as false when no value is given.
    return GitDefinition({.type = "GitSubmoduleUpdate",
                          .name = "Git Submodule Update",
                          .inputs = {{"RepoPath", "string"},
                                     {"SubmodulePath", "string"},
                                     {"InitIfNeeded", "boolean"},
                                     {"Recursive", "boolean"}},
                          .outputs = {{"Success", "boolean"}, {"UpdatedCount", "integer"}}});
}

namespace
{
namespace fs = std::filesystem;

// 16u << 20 is 16777216 bytes (16 MiB), passed to ReadRegularFile as the limit for each recorded
// file, since the content is held in memory.
constexpr size_t kMaxRecordedConfigBytes = 16u << 20;

// The superproject as it was before git_submodule_add_setup, so that an add whose clone fails can
// be taken back and tried again: setup writes the submodule into .gitmodules and the repository's
// configuration, and makes its working directory and its repository under the git directory.
class SubmoduleSetupRecord
{
public:
    // Must run before git_submodule_add_setup; afterwards the new entries and directories would be
    // taken for the earlier state.
    SubmoduleSetupRecord(git_repository* repository, const std::string& path)
    {
        const char* workdir = git_repository_workdir(repository);
        const char* commondir = git_repository_commondir(repository);
        // A bare repository has no working directory. The record then stays empty and Restore does
        // nothing.
        if (!workdir || !commondir)
            return;
        m_Files.push_back(Record(fs::path(workdir) / ".gitmodules"));
        m_Files.push_back(Record(fs::path(commondir) / "config"));
        // Setup creates directories in two trees, so each gets its own starting point. For
        // "libs/json" these are the working tree itself and "modules" under the common git
        // directory.
        m_NewDirectories.push_back(FirstMissing(workdir, path));
        m_NewDirectories.push_back(FirstMissing(fs::path(commondir) / "modules", path));
    }

    // Puts back the recorded files and removes the directories that did not exist before.
    void Restore() const
    {
        // Restoring is best effort: file system errors land in ec and are not examined, so one
        // failed step does not keep the others from being tried.
        std::error_code ec;
        for (const RecordedFile& file : m_Files)
        {
            if (!file.known)
                continue;
            // A file that existed gets its old content back; one that did not exist is removed,
            // because setup must have created it.
            if (file.content)
                WriteFileAtomically(file.path, *file.content);
            else
                fs::remove(file.path, ec);
        }
        // Only the topmost new directory is stored, and removing it takes everything below with
        // it. An empty path means that nothing new was found and must not be passed to remove_all.
        for (const fs::path& directory : m_NewDirectories)
            if (!directory.empty())
                fs::remove_all(directory, ec);
    }

private:
    struct RecordedFile
    {
        fs::path path;
        bool known = false;                 // false when it could not be read, and is left alone
        std::optional<std::string> content; // none when the file did not exist
    };

    // Three outcomes are kept apart: content read (known, with content), file absent (known, no
    // content) and unreadable (not known). Merging the last two would make Restore delete a file
    // that merely could not be read.
    static RecordedFile Record(const fs::path& path)
    {
        RecordedFile file{path, false, std::nullopt};
        std::string content;
        bool notFound = false;
        if (ReadRegularFile(path, kMaxRecordedConfigBytes, content, nullptr, &notFound))
            file.content = std::move(content);
        file.known = file.content.has_value() || notFound;
        return file;
    }

    // The first directory on the way from base down the relative path that does not exist yet
    // (base itself when it is missing); empty when all of it exists.
    static fs::path FirstMissing(const fs::path& base, const std::string& relative)
    {
        // Normalising resolves inner steps first, so "a/../libs/json" is walked as "libs/json". If
        // "libs" exists and "json" does not, the result is base/libs/json, and Restore leaves
        // "libs" alone.
        const fs::path path = fs::path(relative).lexically_normal();
        // Appending an absolute path would replace base altogether and could point the later
        // removal outside the repository.
        if (path.has_root_path())
            return {};
        fs::path current = base;
        if (IsMissing(current))
            return current;
        for (const fs::path& part : path)
        {
            // A ".." that survives normalising leads out of base, so no directory is offered for
            // removal. The empty part comes from a trailing slash.
            if (part.empty() || part == "." || part == "..")
                return {};
            current /= part;
            if (IsMissing(current))
                return current;
        }
        return {};
    }

    // Only a plain absence counts: a path that cannot be examined is left alone.
    static bool IsMissing(const fs::path& path)
    {
        std::error_code ec;
        // symlink_status looks at the link itself, so a dangling link counts as present. Errors
        // other than absence give another file type and hence false.
        return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
    }

    std::vector<RecordedFile> m_Files;
    std::vector<fs::path> m_NewDirectories;
};
} // namespace

bool GitSubmoduleAddNodeType::Run(const NodeExecutionContext& context)
{
    const std::string repoPath = context.GetInput("RepoPath", "");
    const std::string url = context.GetInput("SubmoduleUrl", "");
    const std::string path = context.GetInput("SubmodulePath", "");
    auto fail = [&](const std::string& text, bool withGitError) {
        ReportFailure(context, text, withGitError);
        context.SetOutput("SubmodulePath", "");
        return false;
    };
    if (repoPath.empty())
        return fail("RepoPath is required", kWithoutGitError);
    if (url.empty())
        return fail("SubmoduleUrl is required", kWithoutGitError);
    if (path.empty())
        return fail("SubmodulePath is required", kWithoutGitError);
    GitRepositoryHandle repository;
    if (const std::optional<GitFailure> failure = OpenUnderFlow(context, repoPath, repository))
        return fail(failure->text, failure->withGitError);
    const SubmoduleSetupRecord before(repository.get(), path);
    GitSubmoduleHandle submodule;
    // The final 1 asks for a gitlink: the submodule's repository is placed under the
    // superproject's git directory, and its working directory gets a .git file that points there.
    if (git_submodule_add_setup(Out(submodule), repository.get(), url.c_str(), path.c_str(), 1) < 0)
        return fail("Failed to setup submodule", kWithGitError);
    // Without its repository's content the added submodule would be an empty shell.
    git_submodule_update_options cloneOptions = GIT_SUBMODULE_UPDATE_OPTIONS_INIT;
    GitRepositoryHandle cloned;
    if (git_submodule_clone(Out(cloned), submodule.get(), &cloneOptions) < 0)
    {
        // Reported before the clean-up, so that the suffix still describes the failed clone and
        // not a later call.
        fail("Failed to clone submodule", kWithGitError);
        // The submodule object is released before the files and directories behind it are put back
        // or removed.
        submodule.reset();
        before.Restore();
        return false;
    }
    // Stages .gitmodules and the submodule's commit in the superproject's index. Nothing is
    // committed here; a following commit has to record it.
    if (git_submodule_add_finalize(submodule.get()) < 0)
        return fail("Failed to finalize submodule", kWithGitError);

    const char* recorded = git_submodule_path(submodule.get());
    Logger::Instance().LogFlow(LogLevelInfo, "GitSubmoduleAdd: Successfully added submodule at " + path);
    OutputBoolean(context, "Success", true);
    context.SetOutput("SubmodulePath", recorded ? recorded : "");
    return true;
}

namespace
{
// The callback of git_submodule_foreach: 0 goes on to the next submodule, anything else ends the
// walk. payload is the state given to Pass and must outlive it.
int VisitSubmodule(git_submodule* submodule, const char* name, void* payload)
{
    auto& state = *static_cast<SubmodulePassState*>(payload);
    if (!state.filter.empty())
    {
        const char* path = git_submodule_path(submodule);
        // The filter is compared with the whole path, so "libs" does not select "libs/json".
        // Skipped submodules are not counted, and a filter that matches none ends with a count of
        // 0 and no failure.
        if (!path || state.filter != path)
            return 0;
    }
    if (state.node->Step(submodule, name ? name : "", state) != 0)
    {
        // ok tells a failed Step apart from a failure of the walk itself; the recursive update
        // relies on this difference.
        state.ok = false;
        return -1;
    }
    // Counted only after Step succeeded, so the count is the number of finished submodules even
    // when a later one fails.
    ++state.count;
    return 0;
}
}

int GitSubmodulePassNodeType::Pass(git_repository* repository, SubmodulePassState& state)
{
    return git_submodule_foreach(repository, &VisitSubmodule, &state);
}

int GitSubmodulePassNodeType::StepFailed(const std::string& prefix, const std::string& name, bool withGitError)
{
    // Each prefix ends with an opening quote that is closed here, giving "... submodule
    // 'libs/json'" and then libgit2's message if asked for. The constant -1 lets a Step log and
    // fail in one return statement.
    Logger::Instance().LogFlow(LogLevelError, prefix + name + "'" + (withGitError ? GitErrorSuffix() : std::string()));
    return -1;
}

bool GitSubmodulePassNodeType::Run(const NodeExecutionContext& context)
{
    const std::string repoPath = context.GetInput("RepoPath", "");
    SubmodulePassState state;
    // VisitSubmodule is a free function and reaches the virtual Step only through this pointer.
    state.node = this;
    state.filter = context.GetInput("SubmodulePath", "");
    // Options are read before any check; a node type adds its own by overriding ReadOptions.
    ReadOptions(context, state);
    auto fail = [&](const std::string& text, bool withGitError) {
        ReportFailure(context, text, withGitError);
        // A failed pass still reports how many submodules were done. Their changes stay in place;
        // nothing is rolled back.
        OutputInteger(context, CountPin(), state.count);
        return false;
    };
    if (repoPath.empty())
        return fail("RepoPath is required", kWithoutGitError);
    GitRepositoryHandle repository;
    if (const std::optional<GitFailure> failure = OpenUnderFlow(context, repoPath, repository))
        return fail(failure->text, failure->withGitError);
    // Pass is evaluated first because it is what sets state.ok. The message ends with libgit2's
    // last error, which names the cause behind the general text.
    if (Pass(repository.get(), state) < 0 || !state.ok)
        return fail(PassFailureText(), kWithGitError);

    Logger::Instance().LogFlow(LogLevelInfo, SuccessPrefix() + std::to_string(state.count) + " submodule(s)");
    OutputBoolean(context, "Success", true);
    OutputInteger(context, CountPin(), state.count);
    return true;
}

int GitSubmoduleInitNodeType::Step(git_submodule* submodule, const std::string& name, SubmodulePassState&) const
{
    // The 0 means no overwrite: a URL already in the repository's configuration is kept, so local
    // changes to it survive.
    if (git_submodule_init(submodule, 0) < 0)
        return StepFailed("GitSubmoduleInit: Failed to initialize submodule '", name, kWithGitError);
    return 0;
}

int GitSubmoduleSyncNodeType::Step(git_submodule* submodule, const std::string& name, SubmodulePassState&) const
{
    // Copies the URL from .gitmodules into the configuration, replacing the one there. This is how
    // a changed URL takes effect after init has left the old one alone.
    if (git_submodule_sync(submodule) < 0)
        return StepFailed("GitSubmoduleSync: Failed to sync submodule '", name, kWithGitError);
    return 0;
}

void GitSubmoduleUpdateNodeType::ReadOptions(const NodeExecutionContext& context, SubmodulePassState& state) const
{
    state.initIfNeeded = IsTrueOrOne(context.GetInput("InitIfNeeded", "true"));
    state.recursive = IsTrueOrOne(context.GetInput("Recursive", "false"));
}

int GitSubmoduleUpdateNodeType::Step(git_submodule* submodule, const std::string& name, SubmodulePassState& state) const
{
    // Initialising is a separate step here, and the update below is called with 0 for its own init
    // argument. With InitIfNeeded off, a submodule whose URL is not yet configured therefore fails
    // in the update.
    if (state.initIfNeeded && git_submodule_init(submodule, 0) < 0)
        return StepFailed("GitSubmoduleUpdate: Failed to initialize submodule '", name, kWithGitError);
    git_submodule_update_options options = GIT_SUBMODULE_UPDATE_OPTIONS_INIT;
    if (git_submodule_update(submodule, 0, &options) < 0)
        return StepFailed("GitSubmoduleUpdate: Failed to update submodule '", name, kWithGitError);
    if (!state.recursive)
        return 0;

    // Into the submodule's own submodules, all of them, with the same options.
    GitRepositoryHandle nested;
    // Opened only after the update, since before it the submodule may have no repository on disk
    // yet.
    if (git_submodule_open(Out(nested), submodule) < 0)
        return StepFailed("GitSubmoduleUpdate: Failed to open submodule '", name, kWithGitError);
    // A fresh state leaves the filter empty on purpose: the outer filter is a path in the outer
    // repository and would match nothing useful inside. The options are copied by hand, so a new
    // option that should apply to nested levels must be added here.
    SubmodulePassState inner;
    inner.node = this;
    inner.initIfNeeded = state.initIfNeeded;
    inner.recursive = true;
    const int result = Pass(nested.get(), inner);
    // Added before the checks so that nested work counts even if the pass then fails. For a
    // submodule with two nested ones, 2 is added here and VisitSubmodule adds 1 for the submodule
    // itself, giving 3.
    state.count += inner.count;
    // The failing nested Step has already logged its own error, so only the walk's own failure,
    // below, gets a line at this level.
    if (!inner.ok)
        return -1;
    if (result < 0)
        return StepFailed("GitSubmoduleUpdate: Failed to update submodules of submodule '", name, kWithGitError);
    return 0;
}

void GitSubmoduleDeinitNodeType::ReadOptions(const NodeExecutionContext& context, SubmodulePassState& state) const
{
    state.force = IsTrueOrOne(context.GetInput("Force", "false"));
}

int GitSubmoduleDeinitNodeType::Step(git_submodule* submodule, const std::string& name, SubmodulePassState& state) const
{
    // The owner is borrowed from the submodule and must not be freed, so it stays a raw pointer
    // without a handle.
    git_repository* owner = git_submodule_owner(submodule);
    if (!owner)
        return StepFailed("GitSubmoduleDeinit: Failed to get repository for submodule '", name, kWithoutGitError);
    if (!state.force)
    {
        // Local work in the submodule would be orphaned: only Force goes ahead regardless.
        unsigned int status = 0;
        // An unreadable status counts as a failure, since local changes could not be ruled out.
        // With Force the status is not read at all.
        if (git_submodule_status(&status, owner, name.c_str(), GIT_SUBMODULE_IGNORE_UNSPECIFIED) < 0)
            return StepFailed("GitSubmoduleDeinit: Failed to read the status of submodule '", name, kWithGitError);
        if (GIT_SUBMODULE_STATUS_IS_WD_DIRTY(status))
        {
            // Recorded as libgit2's last error, so the node's failure message says why as well.
            const std::string reason =
                "Submodule '" + name + "' has local modifications; set Force to deinitialize it anyway";
            git_error_set_str(GIT_ERROR_SUBMODULE, reason.c_str());
            Logger::Instance().LogFlow(LogLevelError, "GitSubmoduleDeinit: " + reason);
            return -1;
        }
    }

    // Deinitialising here means removing configuration entries. This code does not touch the
    // submodule's working directory or .gitmodules, so a later init can set the URL again.
    GitConfigHandle config;
    if (git_repository_config(Out(config), owner) < 0)
        return StepFailed("GitSubmoduleDeinit: Failed to open config for submodule '", name, kWithGitError);
    const std::string url = "submodule." + name + ".url";
    const int removed = git_config_delete_entry(config.get(), url.c_str());
    // A missing entry means that the submodule was not initialised. That is the wanted end state,
    // so the step succeeds and is counted, and the node can be run again without an error.
    if (removed < 0 && removed != GIT_ENOTFOUND)
        return StepFailed("GitSubmoduleDeinit: Failed to remove config entry for submodule '", name, kWithGitError);
    const std::string active = "submodule." + name + ".active";
    git_config_delete_entry(config.get(), active.c_str());
    return 0;
}
