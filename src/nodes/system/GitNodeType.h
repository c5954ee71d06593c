#pragma once

#include <optional>
#include <string>

#include "engine/BuiltinNodeType.h"
#include "nodes/system/GitHandles.h"

// The shared shape of the git node types: libgit2 is initialised on every call (and never shut
// down), the failure report ("<TypeId>: <text>" with libgit2's last message appended where the
// step was a libgit2 call, "Success" set to "false") and the path rules for repository
// directories. Every type has the category "Git", pins "In" and "Out", and works synchronously.
class GitNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;
    bool Execute(const NodeExecutionContext& context) final;

protected:
    // A git type's definition from its type, name and data pins: the category, the execution
    // pins and the colour are the family's.
    static NodeDefinition GitDefinition(NodeDefinition definition);

    // Types that resolve paths against the flow do nothing without a flows directory.
    virtual bool NeedsFlowsDirectory() const { return true; }
    virtual bool Run(const NodeExecutionContext& context) = 0;

    // Reports the failure and returns its full message ("<TypeId>: text[: libgit2's message]").
    std::string ReportFailure(const NodeExecutionContext& context, const std::string& text, bool withGitError) const;

    // A relative path joined under the flow's directory; an absolute one unchanged. False when a
    // join is needed and the flow has no directory.
    static bool ResolveUnderFlow(const NodeExecutionContext& context, const std::string& path, std::string& resolved);
    static bool HasFlowDirectory(const NodeExecutionContext& context);
    static std::string FlowDirectory(const NodeExecutionContext& context);

    // A step that did not work, as the node reports it: its text, and whether libgit2's message
    // for the failed call follows.
    struct GitFailure
    {
        const char* text;
        bool withGitError;
    };
    // Opens the repository at `path` as given.
    static std::optional<GitFailure> OpenRepository(const std::string& path, GitRepositoryHandle& repository);
    // Opens the repository at `path` as given, and its index.
    static std::optional<GitFailure> OpenIndex(const std::string& path, GitRepositoryHandle& repository,
                                               GitIndexHandle& index);
    // Opens the repository at `path`, a relative one under the flow's directory.
    static std::optional<GitFailure> OpenUnderFlow(const NodeExecutionContext& context, const std::string& path,
                                                   GitRepositoryHandle& repository);
};

constexpr bool kWithGitError = true;
constexpr bool kWithoutGitError = false;
