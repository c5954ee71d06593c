/*
 * Runs the shared load sequence: read the file, let the format convert its content, then publish
 * the value on the node's first output. The format is a pair of function pointers, so loaders
 * differ without overriding Execute.
 */
#include "nodes/data/FileLoaderNodeType.h"

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"

bool FileLoaderNodeType::Execute(const NodeExecutionContext& context)
{
    std::string path;
    std::string content;
    if (!ReadFileInput(context, path, content))
        return false;
    std::string value;
    std::string problem;
    if (!m_Format.load(content, value, problem))
        return FailFile(context, problem);
    Logger::Instance().LogFlow(LogLevelDebug, GetDefinition().type + ": Loaded from " + path);
    context.SetOutput("Success", "true");
    context.SetOutput(m_OutputPin, value);
    return true;
}

std::string FileLoaderNodeType::ReadFailureMessage(const std::string& path, RegularFileFailure failure,
                                                   const std::string& reason) const
{
    // The pointer is optional; a format that leaves it null gets the base class's wording.
    if (m_Format.readFailure)
        return m_Format.readFailure(path, failure, reason);
    return SandboxedFileNodeType::ReadFailureMessage(path, failure, reason);
}

void FileLoaderNodeType::WriteFailureOutputs(const NodeExecutionContext& context) const
{
    context.SetOutput(m_OutputPin, "");
}
