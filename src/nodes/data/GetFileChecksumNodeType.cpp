/*
 * Reads a whole sandbox file into memory, hashes it with SHA-256 and outputs the digest as hex
 * text. A read failure is worded by ReadFailureMessage, which looks at the path again to tell a
 * missing file from one that is there but cannot be used.
 */
#include <filesystem>
#include <system_error>

#include "core/CryptoUtils.h"
#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "nodes/data/FileQueryNodeTypes.h"

NodeDefinition GetFileChecksumNodeType::Definition()
{
    return {.type = "GetFileChecksum",
            .name = "Get File Checksum",
            .category = "File Operations",
            .inputs = {{"Filename", "string"}},
            .outputs = {{"Checksum", "string"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {150, 200, 150}};
}

void GetFileChecksumNodeType::WriteFailureOutputs(const NodeExecutionContext& context) const
{
    context.SetOutput("Checksum", "");
}

std::string GetFileChecksumNodeType::ReadFailureMessage(const std::string& path, RegularFileFailure failure,
                                                        const std::string&) const
{
    // Anything that is not a regular file once links are followed (nothing there, a folder, a
    // FIFO) is reported as missing.
    std::error_code error;
    // The error code overload keeps this from throwing while a failure is being reported. If the
    // status cannot be obtained, `regular` is false and the file is reported as missing.
    const bool regular = std::filesystem::is_regular_file(std::filesystem::status(path, error));
    if (failure == RegularFileFailure::NotRegular || !regular)
        return "File does not exist: " + path;
    return (failure == RegularFileFailure::CannotOpen ? "Failed to open file: " : "Failed to read file: ") + path;
}

bool GetFileChecksumNodeType::Execute(const NodeExecutionContext& context)
{
    std::string path;
    std::string content;
    if (!ReadFileInput(context, path, content))
        return false;

    const std::string digest = CryptoUtils::ComputeHash(content, "SHA256");
    // Empty input still has a 32-byte SHA-256 digest, so an empty result means the hashing failed,
    // not that the file was empty.
    if (digest.empty())
        return FailFile(context, "Hash computation failed");
    // The digest is raw bytes held in a string; two hex digits per byte make 64 characters.
    const std::string checksum = CryptoUtils::HexEncode(std::vector<unsigned char>(digest.begin(), digest.end()));

    Logger::Instance().LogFlow(LogLevelDebug, "GetFileChecksum: Computed checksum for " + path);
    context.SetOutput("Success", "true");
    context.SetOutput("Checksum", checksum);
    return true;
}
