#pragma once

#include <string>

#include "core/RegularFile.h"
#include "engine/BuiltinNodeType.h"

// Base of the node types that read, list or write files. Every path a flow hands such a node
// stays inside one directory: the cache directory when the node's own UseCache property reads
// "true", "1" or "True", otherwise the directory the flow was loaded from (never one built from
// the flow's display name). UseCache is a property, not an input, so no link can move the node
// out of its directory.
class SandboxedFileNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;

protected:
    enum class SandboxAccess
    {
        Read,  // the path is resolved as it stands
        Write, // missing parent directories are created, then the path is checked again
    };

    // The shared preamble: reads the path input `pin`, picks the directory and resolves the path
    // inside it. False means Execute must return false: either the context lacks the directories
    // (nothing is written or logged), or the node has failed ("<Pin> is required", the sandbox's
    // refusal) through FailFile.
    bool ResolvePathInput(const NodeExecutionContext& context, const std::string& pin, std::string& resolvedPath,
                          SandboxAccess access = SandboxAccess::Read) const;

    // The preamble of the nodes that read a whole file: the "Filename" input resolved as above,
    // then the file read through ReadRegularFile, so a FIFO or device is refused without waiting
    // on it. False means Execute must return false, as for ResolvePathInput; a read that fails
    // (or runs out of memory) fails the node with ReadFailureMessage.
    bool ReadFileInput(const NodeExecutionContext& context, std::string& path, std::string& content) const;

    // What a failed read reports: by default "Failed to read file: <reason>" when reading broke
    // off, otherwise "Failed to open file: <path>".
    virtual std::string ReadFailureMessage(const std::string& path, RegularFileFailure failure,
                                           const std::string& reason) const;

    // The failure convention plus this type's failure outputs.
    bool FailFile(const NodeExecutionContext& context, const std::string& message) const;

    // What a failure writes besides "Success" = "false": for example an empty result.
    virtual void WriteFailureOutputs(const NodeExecutionContext& context) const;
};
