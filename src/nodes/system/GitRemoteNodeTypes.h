#pragma once

#include "nodes/system/GitNodeType.h"

// Clones Url into Path (relative to the flow's directory). This libgit2 has no shallow fetch, so
// a Depth is announced in a warning and the full history is cloned.
class GitCloneNodeType : public BuiltinNode<GitCloneNodeType, GitNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Run(const NodeExecutionContext& context) override;
};

// Fetches Remote and merges its branch Branch into the working tree and index (HEAD stays; a
// following commit records the result). A merge that leaves conflicts fails.
class GitPullNodeType : public BuiltinNode<GitPullNodeType, GitNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Run(const NodeExecutionContext& context) override;
};

// Pushes the local branch Branch to the same branch of a configured remote, never forced. A push
// the remote declines fails.
class GitPushNodeType : public BuiltinNode<GitPushNodeType, GitNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool NeedsFlowsDirectory() const override { return false; }
    bool Run(const NodeExecutionContext& context) override;
};
