#pragma once

#include <filesystem>

#include "engine/SandboxedFileNodeType.h"

// Whether a path in the flow's sandbox names a regular file (links followed).
class FileExistsNodeType : public BuiltinNode<FileExistsNodeType, SandboxedFileNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;

protected:
    void WriteFailureOutputs(const NodeExecutionContext& context) const override;
};

// Lists the names of one kind of entry of a folder in the sandbox, one level deep, in the order
// the file system gives them, as a compact JSON array of texts.
class FolderListingNodeType : public SandboxedFileNodeType
{
public:
    FolderListingNodeType(NodeDefinition definition, std::filesystem::file_type kind, const char* listPin,
                          const char* kindPlural, const char* errorNoun);
    bool Execute(const NodeExecutionContext& context) override;

protected:
    void WriteFailureOutputs(const NodeExecutionContext& context) const override;

private:
    std::filesystem::file_type m_Kind; // entries of this kind, links followed, are listed
    const char* m_ListPin;             // "Files" or "Folders"
    const char* m_KindPlural;          // "files" or "folders", for the debug line
    const char* m_ErrorNoun;           // "files" or "directories", for the enumeration error
};

class GetFilesInFolderNodeType : public BuiltinNode<GetFilesInFolderNodeType, FolderListingNodeType>
{
public:
    GetFilesInFolderNodeType();
    static NodeDefinition Definition();
};

class GetFoldersInFolderNodeType : public BuiltinNode<GetFoldersInFolderNodeType, FolderListingNodeType>
{
public:
    GetFoldersInFolderNodeType();
    static NodeDefinition Definition();
};

// The SHA-256 of a file in the sandbox, as 64 upper-case hex digits.
class GetFileChecksumNodeType : public BuiltinNode<GetFileChecksumNodeType, SandboxedFileNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;

protected:
    void WriteFailureOutputs(const NodeExecutionContext& context) const override;
    std::string ReadFailureMessage(const std::string& path, RegularFileFailure failure,
                                   const std::string& reason) const override;
};
