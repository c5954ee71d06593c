#pragma once

#include <cstdint>
#include <string>

#include <git2.h>

#include "nodes/system/GitNodeType.h"

// Registers a submodule in RepoPath: set-up, a clone of the submodule's repository, then
// finalisation, which stages .gitmodules and the gitlink for a following commit.
class GitSubmoduleAddNodeType : public BuiltinNode<GitSubmoduleAddNodeType, GitNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Run(const NodeExecutionContext& context) override;
};

class GitSubmodulePassNodeType;

// What one pass over a repository's submodules carries from submodule to submodule.
struct SubmodulePassState
{
    const GitSubmodulePassNodeType* node = nullptr;
    std::string filter; // a submodule path; empty visits every submodule
    bool initIfNeeded = false;
    bool recursive = false;
    bool force = false;
    int32_t count = 0;
    bool ok = true;
};

// A walk over the submodules of RepoPath (or only the one at SubmodulePath) that applies the
// type's step to each, counts the submodules handled and stops at the first step that fails.
class GitSubmodulePassNodeType : public GitNodeType
{
public:
    using GitNodeType::GitNodeType;

    // The step for one submodule; 0 to go on, -1 (after logging why) to end the pass.
    virtual int Step(git_submodule* submodule, const std::string& name, SubmodulePassState& state) const = 0;

    // Runs the pass over a repository's submodules; git_submodule_foreach's result.
    static int Pass(git_repository* repository, SubmodulePassState& state);

protected:
    bool Run(const NodeExecutionContext& context) override;
    // Reads the type's own inputs after RepoPath and SubmodulePath.
    virtual void ReadOptions(const NodeExecutionContext& context, SubmodulePassState& state) const {}
    virtual const char* CountPin() const = 0;
    virtual const char* SuccessPrefix() const = 0;
    virtual const char* PassFailureText() const = 0;

    // Logs "<prefix><name>'" (with libgit2's message when asked) and returns -1.
    static int StepFailed(const std::string& prefix, const std::string& name, bool withGitError);
};

class GitSubmoduleInitNodeType : public BuiltinNode<GitSubmoduleInitNodeType, GitSubmodulePassNodeType>
{
public:
    static NodeDefinition Definition();
    int Step(git_submodule* submodule, const std::string& name, SubmodulePassState& state) const override;

protected:
    const char* CountPin() const override { return "InitializedCount"; }
    const char* SuccessPrefix() const override { return "GitSubmoduleInit: Successfully initialized "; }
    const char* PassFailureText() const override { return "Failed to initialize submodules"; }
};

class GitSubmoduleSyncNodeType : public BuiltinNode<GitSubmoduleSyncNodeType, GitSubmodulePassNodeType>
{
public:
    static NodeDefinition Definition();
    int Step(git_submodule* submodule, const std::string& name, SubmodulePassState& state) const override;

protected:
    const char* CountPin() const override { return "SyncedCount"; }
    const char* SuccessPrefix() const override { return "GitSubmoduleSync: Successfully synced "; }
    const char* PassFailureText() const override { return "Failed to sync submodules"; }
};

// Checks out each submodule's recorded commit, initialising it first when InitIfNeeded holds;
// with Recursive it goes on into the submodules of each updated submodule (counted as well).
class GitSubmoduleUpdateNodeType : public BuiltinNode<GitSubmoduleUpdateNodeType, GitSubmodulePassNodeType>
{
public:
    static NodeDefinition Definition();
    int Step(git_submodule* submodule, const std::string& name, SubmodulePassState& state) const override;

protected:
    void ReadOptions(const NodeExecutionContext& context, SubmodulePassState& state) const override;
    const char* CountPin() const override { return "UpdatedCount"; }
    const char* SuccessPrefix() const override { return "GitSubmoduleUpdate: Successfully updated "; }
    const char* PassFailureText() const override { return "Failed to update submodules"; }
};

// Removes each submodule's "url" and "active" entries from the repository's configuration. A
// submodule with local modifications in its working tree is refused unless Force is set.
class GitSubmoduleDeinitNodeType : public BuiltinNode<GitSubmoduleDeinitNodeType, GitSubmodulePassNodeType>
{
public:
    static NodeDefinition Definition();
    int Step(git_submodule* submodule, const std::string& name, SubmodulePassState& state) const override;

protected:
    void ReadOptions(const NodeExecutionContext& context, SubmodulePassState& state) const override;
    const char* CountPin() const override { return "DeinitializedCount"; }
    const char* SuccessPrefix() const override { return "GitSubmoduleDeinit: Successfully deinitialized "; }
    const char* PassFailureText() const override { return "Failed to deinitialize submodules"; }
};
