/*
 * Answers whether a sandbox path names a regular file. The path is resolved first, then the file
 * system is asked once, and the result separates "not there", which is a successful "false", from
 * "could not find out", which is a failure.
 */
#include <filesystem>
#include <system_error>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "nodes/data/FileQueryNodeTypes.h"

NodeDefinition FileExistsNodeType::Definition()
{
    return {.type = "FileExists",
            .name = "File Exists",
            .category = "File Operations",
            .inputs = {{"Filename", "string"}},
            .outputs = {{"Exists", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {150, 200, 200}};
}

void FileExistsNodeType::WriteFailureOutputs(const NodeExecutionContext& context) const
{
    context.SetOutput("Exists", "false");
}

bool FileExistsNodeType::Execute(const NodeExecutionContext& context)
{
    std::string path;
    if (!ResolvePathInput(context, "Filename", path))
        return false;

    // With an error code, status() reports trouble here instead of throwing. It can set the code
    // for a missing entry too, so the code alone does not mean failure.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A missing entry is an answer; any other trouble (no permission, a loop of links) is not.
    if (error && status.type() != std::filesystem::file_type::not_found)
        return FailFile(context, "Failed to check " + path + ": " + error.message());
    // A folder exists but still gives "false", as does a link whose target is gone.
    const bool exists = std::filesystem::is_regular_file(status);

    Logger::Instance().LogFlow(LogLevelDebug, "FileExists: " + path + " = " + (exists ? "true" : "false"));
    context.SetOutput("Exists", exists ? "true" : "false");
    return true;
}
