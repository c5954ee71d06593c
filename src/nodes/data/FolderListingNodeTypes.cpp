/*
 * Lists the files or the folders directly inside a sandbox folder. The two public node types only
 * supply a definition, the entry kind and some wording; the shared Execute resolves the path,
 * walks the directory, filters by kind and publishes the names as JSON. The outputs are set after
 * the walk has finished, so an error midway fails the node instead of giving a shortened list.
 */
#include <system_error>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "nodes/data/FileQueryNodeTypes.h"

namespace fs = std::filesystem;

NodeDefinition GetFilesInFolderNodeType::Definition()
{
    return {.type = "GetFilesInFolder",
            .name = "Get Files In Folder",
            .category = "File Operations",
            .inputs = {{"Folder", "string"}},
            .outputs = {{"Files", "string"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {150, 200, 150}};
}

// "Files" here is the output pin that the shared code writes to, so it must match the pin name in
// Definition().
GetFilesInFolderNodeType::GetFilesInFolderNodeType() : BuiltinNode(fs::file_type::regular, "Files", "files", "files") {}

NodeDefinition GetFoldersInFolderNodeType::Definition()
{
    return {.type = "GetFoldersInFolder",
            .name = "Get Folders In Folder",
            .category = "File Operations",
            .inputs = {{"Folder", "string"}},
            .outputs = {{"Folders", "string"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {150, 200, 150}};
}

// The error message says "directories" while the debug line says "folders", hence two separate
// nouns.
GetFoldersInFolderNodeType::GetFoldersInFolderNodeType()
    : BuiltinNode(fs::file_type::directory, "Folders", "folders", "directories")
{
}

FolderListingNodeType::FolderListingNodeType(NodeDefinition definition, fs::file_type kind, const char* listPin,
                                             const char* kindPlural, const char* errorNoun)
    : SandboxedFileNodeType(std::move(definition)),
      m_Kind(kind),
      m_ListPin(listPin),
      m_KindPlural(kindPlural),
      m_ErrorNoun(errorNoun)
{
}

void FolderListingNodeType::WriteFailureOutputs(const NodeExecutionContext& context) const
{
    // An empty JSON array rather than empty text, so the output still parses as a list after a
    // failure.
    context.SetOutput(m_ListPin, "[]");
}

bool FolderListingNodeType::Execute(const NodeExecutionContext& context)
{
    std::string path;
    if (!ResolvePathInput(context, "Folder", path))
        return false;

    std::error_code error;
    // A status that cannot be read is not a directory either, so a missing folder, a plain file
    // and an unreadable path share this message.
    if (!fs::is_directory(fs::status(path, error)))
        return FailFile(context, "Path does not exist or is not a directory: " + path);

    const std::string& type = GetDefinition().type;
    nlohmann::json names = nlohmann::json::array();
    std::vector<std::string> unreadable; // names that are not UTF-8, as they will be listed
    const auto listError = [&](const std::error_code& code) {
        return FailFile(context, std::string("Failed to list ") + m_ErrorNoun + ": " + code.message());
    };
    fs::directory_iterator entries(path, error);
    // A failed open leaves the iterator equal to the end, which would otherwise look like an empty
    // folder.
    if (error)
        return listError(error);
    for (; entries != fs::directory_iterator(); entries.increment(error))
    {
        if (error)
            return listError(error);
        // Follows links, so a link to a folder counts as a folder and a link to a regular file as
        // a file.
        const fs::file_status status = entries->status(error);
        if (error)
        {
            // A link whose target is gone is simply not a file or folder.
            if (status.type() != fs::file_type::not_found)
                return listError(error);
            // Cleared so that the broken link's error is not carried beyond this entry.
            error.clear();
            continue;
        }
        if (status.type() != m_Kind)
            continue;
        std::string name = entries->path().filename().string();
        // Only collected here; the warnings are logged once the whole walk has succeeded.
        if (!IsValidUtf8(name))
            unreadable.push_back(CompactJson(nlohmann::json(name)));
        names.push_back(std::move(name));
    }
    // A failed increment can leave the iterator at the end, which stops the loop before the check
    // inside it sees the error.
    if (error)
        return listError(error);

    Logger& logger = Logger::Instance();
    // The JSON text can only carry UTF-8: such a name is listed with U+FFFD in place of its bad bytes.
    for (const std::string& shown : unreadable)
        logger.LogFlow(LogLevelWarn, type + ": Name is not valid UTF-8, listed with replacement characters: " + shown);
    const std::string list = CompactJson(names);
    logger.LogFlow(LogLevelDebug,
                   type + ": Found " + std::to_string(names.size()) + " " + m_KindPlural + " in " + path);
    context.SetOutput("Success", "true");
    context.SetOutput(m_ListPin, list);
    return true;
}
