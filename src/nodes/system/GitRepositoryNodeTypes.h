#pragma once

#include <string>
#include <vector>

#include "nodes/system/GitNodeType.h"

// Creates a repository with a working tree at Path (relative to the flow's directory), creating
// missing directories first.
class GitInitNodeType : public BuiltinNode<GitInitNodeType, GitNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Run(const NodeExecutionContext& context) override;
};

// Stages one path of the working tree.
class GitAddFileNodeType : public BuiltinNode<GitAddFileNodeType, GitNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool NeedsFlowsDirectory() const override { return false; }
    bool Run(const NodeExecutionContext& context) override;
};

// Stages a list of paths: a JSON array of strings, or comma-separated text. An entry that cannot
// be added is a warning; none added at all is a failure.
class GitAddFilesNodeType : public BuiltinNode<GitAddFilesNodeType, GitNodeType>
{
public:
    static NodeDefinition Definition();

    static std::vector<std::string> ParsePathList(const std::string& text);

protected:
    bool NeedsFlowsDirectory() const override { return false; }
    bool Run(const NodeExecutionContext& context) override;
};

// Stages everything a pathspec matches (a folder, a file or a glob); counts the new index entries.
class GitAddFolderNodeType : public BuiltinNode<GitAddFolderNodeType, GitNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool NeedsFlowsDirectory() const override { return false; }
    bool Run(const NodeExecutionContext& context) override;
};

// Commits the index on HEAD's branch, with HEAD's commit as the only parent (none on a new branch).
class GitCommitNodeType : public BuiltinNode<GitCommitNodeType, GitNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool NeedsFlowsDirectory() const override { return false; }
    bool Run(const NodeExecutionContext& context) override;
};
