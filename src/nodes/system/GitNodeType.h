#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"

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
};

constexpr bool kWithGitError = true;
constexpr bool kWithoutGitError = false;
