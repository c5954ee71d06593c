#include <filesystem>
#include <fstream>
#include <iterator>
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

bool GetFileChecksumNodeType::Execute(const NodeExecutionContext& context)
{
    std::string path;
    if (!ResolvePathInput(context, "Filename", path))
        return false;

    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::status(path, error)))
        return FailFile(context, "File does not exist: " + path);

    std::string content;
    try
    {
        std::ifstream file(path, std::ios::in | std::ios::binary);
        if (!file.is_open())
            return FailFile(context, "Failed to open file: " + path);
        content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad())
            return FailFile(context, "Failed to read file: " + path);
    }
    catch (const std::exception& exception)
    {
        return FailFile(context, std::string("Failed to read file: ") + exception.what());
    }

    const std::string digest = CryptoUtils::ComputeHash(content, "SHA256");
    if (digest.empty())
        return FailFile(context, "Hash computation failed");
    const std::string checksum = CryptoUtils::HexEncode(std::vector<unsigned char>(digest.begin(), digest.end()));

    Logger::Instance().LogFlow(LogLevelDebug, "GetFileChecksum: Computed checksum for " + path);
    context.SetOutput("Success", "true");
    context.SetOutput("Checksum", checksum);
    return true;
}
