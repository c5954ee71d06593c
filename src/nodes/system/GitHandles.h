#pragma once

#include <memory>
#include <string>

#include <git2.h>

// Owning handles for libgit2 objects: each frees its object with libgit2's own function when it
// goes out of scope, on every path. Declare the repository first, so it is freed last.
template <typename Object, void (*Free)(Object*)>
struct GitFree
{
    void operator()(Object* object) const
    {
        if (object)
            Free(object);
    }
};

template <typename Object, void (*Free)(Object*)>
using GitHandle = std::unique_ptr<Object, GitFree<Object, Free>>;

using GitRepositoryHandle = GitHandle<git_repository, git_repository_free>;
using GitIndexHandle = GitHandle<git_index, git_index_free>;
using GitSignatureHandle = GitHandle<git_signature, git_signature_free>;
using GitReferenceHandle = GitHandle<git_reference, git_reference_free>;
using GitCommitHandle = GitHandle<git_commit, git_commit_free>;
using GitTreeHandle = GitHandle<git_tree, git_tree_free>;
using GitRemoteHandle = GitHandle<git_remote, git_remote_free>;
using GitAnnotatedCommitHandle = GitHandle<git_annotated_commit, git_annotated_commit_free>;
using GitSubmoduleHandle = GitHandle<git_submodule, git_submodule_free>;
using GitConfigHandle = GitHandle<git_config, git_config_free>;

// Fills a handle through libgit2's out-parameter: `git_repository_open(Out(repository), path)`.
template <typename Handle>
class GitOut
{
public:
    explicit GitOut(Handle& handle) : m_Handle(handle) {}
    ~GitOut() { m_Handle.reset(m_Raw); }
    GitOut(const GitOut&) = delete;
    GitOut& operator=(const GitOut&) = delete;
    operator typename Handle::pointer *() { return &m_Raw; }

private:
    Handle& m_Handle;
    typename Handle::pointer m_Raw = nullptr;
};

template <typename Handle>
GitOut<Handle> Out(Handle& handle)
{
    return GitOut<Handle>(handle);
}

// ": " and libgit2's message for the last failing call on this thread, or empty when it has none.
inline std::string GitErrorSuffix()
{
    const git_error* error = git_error_last();
    if (!error || !error->message)
        return std::string();
    return std::string(": ") + error->message;
}
