/*
 * Turns a path given as a node input into one inside the node's allowed directory, and reads whole
 * files from there. ReadFileInput builds on ResolvePathInput. Once the context has its
 * directories, their failures end in FailFile, which reports the message, lets the derived type
 * write its failure outputs and returns false. The output strings are meant for use only after a
 * true result.
 */
#include "engine/SandboxedFileNodeType.h"

#include <exception>

#include "engine/FlowStore.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "engine/PathSandbox.h"

bool SandboxedFileNodeType::ResolvePathInput(const NodeExecutionContext& context, const std::string& pin,
                                             std::string& resolvedPath, SandboxAccess access) const
{
    if (!context.flowsDir || !context.cacheDir)
        return false;
    const std::string path = context.GetInput(pin, "");
    if (path.empty())
        return FailFile(context, pin + " is required");

    const bool useCache = IsExactTrue(OwnProperty(context, "UseCache"));
    // context.flow must be set: its directory is read here and again for the ownership test.
    const std::string base = useCache ? *context.cacheDir : context.flow->directory;
    if (base.empty())
    {
        // An unsaved flow has no directory of its own to work in.
        return FailFile(context, useCache ? "No cache directory is set"
                                          : "The flow has no directory yet: save the flow first or set UseCache");
    }

    // A node that replaced flow.json or a record would break the flow's next run: refused before
    // any directory is made for it, and again once the path is resolved.
    const auto engineOwned = [&](const std::string& candidate) {
        return access == SandboxAccess::Write &&
               FlowStore::IsEngineOwnedFile(context.flow->directory, context.flow->file, candidate);
    };
    std::string error;
    std::string candidate;
    // A failed resolution is not reported here, because the resolution below meets it again and
    // supplies the message.
    if (access == SandboxAccess::Write && ResolveSandboxedPath(path, base, candidate, error) && engineOwned(candidate))
        return FailFile(context, FlowStore::kEngineOwnedFileMessage);
    const bool resolved = access == SandboxAccess::Write
                              ? ResolveSandboxedPathForWriting(path, base, resolvedPath, error)
                              : ResolveSandboxedPath(path, base, resolvedPath, error);
    if (!resolved)
        return FailFile(context, error);
    // Tests the path that will really be written, resolved anew with its parent directories in
    // place. For Read access engineOwned is false, so a node may read flow.json.
    if (engineOwned(resolvedPath))
        return FailFile(context, FlowStore::kEngineOwnedFileMessage);
    return true;
}

bool SandboxedFileNodeType::ReadFileInput(const NodeExecutionContext& context, std::string& path,
                                          std::string& content) const
{
    if (!ResolvePathInput(context, "Filename", path))
        return false;
    std::string reason;
    RegularFileFailure failure = RegularFileFailure::None;
    // An exception here, such as std::bad_alloc while content grows, becomes a node failure
    // instead of leaving Execute.
    try
    {
        if (ReadRegularFile(path, kAnyFileSize, content, &reason, nullptr, &failure))
            return true;
    }
    catch (const std::exception& exception)
    {
        return FailFile(context, std::string("Failed to read file: ") + exception.what());
    }
    return FailFile(context, ReadFailureMessage(path, failure, reason));
}

std::string SandboxedFileNodeType::ReadFailureMessage(const std::string& path, RegularFileFailure failure,
                                                      const std::string& reason) const
{
    // Any failure other than ReadError is reported as an open failure with the path, and reason is
    // dropped.
    return failure == RegularFileFailure::ReadError ? "Failed to read file: " + reason : "Failed to open file: " + path;
}

bool SandboxedFileNodeType::FailFile(const NodeExecutionContext& context, const std::string& message) const
{
    Fail(context, message);
    WriteFailureOutputs(context);
    return false;
}

// Empty by default: a failing node then writes no more than Fail did.
void SandboxedFileNodeType::WriteFailureOutputs(const NodeExecutionContext&) const {}
