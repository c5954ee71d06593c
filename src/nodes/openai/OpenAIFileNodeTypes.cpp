/*
 * Uploads, lists, looks up, deletes and downloads files held by the OpenAI API. A Prepare method
 * checks what it can at once and fills the request with callbacks: an optional later check, the
 * send, and a read that turns the reply into outputs. Upload and download resolve their local path
 * in the later check and pass it to the send through shared strings, so that check must succeed
 * first. Download also passes a success flag from send to read, because its body goes to a file
 * and not into a reply.
 */
#include "nodes/openai/OpenAIFileNodeTypes.h"

#include <filesystem>
#include <memory>

#include "engine/FlowStore.h"
#include "engine/NodeExecutionContext.h"
#include "engine/PathSandbox.h"
#include "nodes/openai/OpenAIValidation.h"

using json = nlohmann::json;

namespace
{
NodeDefinition FileDefinition(const char* type, const char* name, std::vector<PinDefinition> inputs,
                              std::vector<PinDefinition> outputs)
{
    return {.type = type,
            .name = name,
            .category = "OpenAI/Files",
            .inputs = std::move(inputs),
            .outputs = std::move(outputs),
            .executionInputs = {{"Execute", "exec"}},
            .executionOutputs = {{"Success", "exec"}, {"Failed", "exec"}},
            .color = {100, 200, 150}};
}

// A missing member, or a reply that is not an object, gives an empty string. A member that is
// present must be a string, since get throws on another type.
std::string Text(const json& reply, const char* member)
{
    return reply.is_object() && reply.contains(member) ? reply.at(member).get<std::string>() : std::string();
}

// Outputs travel as text, so the number is converted: {"bytes":120} gives "120" for "bytes", and a
// missing member gives "0".
std::string Integer(const json& reply, const char* member)
{
    return std::to_string(reply.is_object() && reply.contains(member) ? reply.at(member).get<int32_t>() : 0);
}

// The "FileId" input as the nodes that take one require, check and clean it.
bool ReadFileId(const NodeExecutionContext& context, std::string& id, std::string& error)
{
    const std::string raw = context.GetInput("FileId", "");
    if (raw.empty())
    {
        error = "FileId is required";
        return false;
    }
    if (!ValidateStringLength(raw, 256, "FileId", error, false))
        return false;
    // Assigned on success only; the callers use this cleaned id for the request and not the raw
    // input.
    id = SanitizeString(raw, false, false);
    return true;
}

// What a file object of the API says of itself, beside the whole reply.
OpenAIRequestNodeType::Outputs FileObjectOutputs(const json& reply, const std::string& text)
{
    // Upload and retrieve share these four. Absent members become empty or "0" instead of failing
    // the node, and "Response" still shows the reply in full.
    return {{"Response", text},
            {"FileId", Text(reply, "id")},
            {"FileName", Text(reply, "filename")},
            {"FileSize", Integer(reply, "bytes")}};
}
} // namespace

NodeDefinition UploadFileNodeType::Definition()
{
    return FileDefinition("OpenAI_UploadFile", "Upload File", {{"FilePath", "string"}, {"Purpose", "string"}},
                          {{"Response", "string"},
                           {"FileId", "string"},
                           {"FileName", "string"},
                           {"FileSize", "integer"},
                           {"ErrorMessage", "string"}});
}

bool UploadFileNodeType::Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error)
{
    const std::string path = context.GetInput("FilePath", "");
    const std::string rawPurpose = context.GetInput("Purpose", "fine-tune");
    // Only the missing path is refused at once; the purpose, the path's location and the file's
    // size are checked in the callback below.
    if (path.empty())
    {
        error = "FilePath is required";
        return false;
    }
    // Filled by the check and read by the send. The lambdas copy the pointers, so both work on the
    // same two strings.
    auto purpose = std::make_shared<std::string>();
    auto resolved = std::make_shared<std::string>();
    const std::string base = FileBase(context);
    request.checkAfterClient = [=](std::string& failure) {
        if (!ValidateStringLength(rawPurpose, 64, "Purpose", failure, false))
            return false;
        *purpose = SanitizeString(rawPurpose, false, false);
        // The order matters: the first call writes the resolved path that the second one measures,
        // and a refused path is not measured at all.
        return ValidateFilePath(path, base, *resolved, failure) &&
               ValidateFileSize(*resolved, GetMaxSizeForKind("download"), failure);
    };
    request.send = [=](aiclient::OpenAIClient& client) {
        return client.files.create(std::filesystem::path(*resolved), *purpose);
    };
    request.read = [](const Reply& reply, Outputs& outputs, std::string&) {
        outputs = FileObjectOutputs(reply.json, reply.text);
        return true;
    };
    return true;
}

NodeDefinition ListFilesNodeType::Definition()
{
    return FileDefinition("OpenAI_ListFiles", "List Files", {},
                          {{"Response", "string"}, {"Files", "string"}, {"ErrorMessage", "string"}});
}

// There are no inputs to check, so this cannot refuse and leaves its context and error parameters
// unnamed.
bool ListFilesNodeType::Prepare(const NodeExecutionContext&, OpenAIRequest& request, std::string&)
{
    request.send = [](aiclient::OpenAIClient& client) { return client.files.list(); };
    request.read = [](const Reply& reply, Outputs& outputs, std::string&) {
        // The fallback keeps "Files" a valid JSON array, so a flow that parses it finds an empty
        // list when the reply has no "data" array.
        std::string files = "[]";
        if (reply.json.is_object() && reply.json.contains("data") && reply.json.at("data").is_array())
            files = CompactJson(reply.json.at("data"));
        outputs = {{"Response", reply.text}, {"Files", files}};
        return true;
    };
    return true;
}

NodeDefinition RetrieveFileNodeType::Definition()
{
    return FileDefinition("OpenAI_RetrieveFile", "Retrieve File", {{"FileId", "string"}},
                          {{"Response", "string"},
                           {"FileId", "string"},
                           {"FileName", "string"},
                           {"FileSize", "integer"},
                           {"Purpose", "string"},
                           {"CreatedAt", "integer"},
                           {"ErrorMessage", "string"}});
}

bool RetrieveFileNodeType::Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error)
{
    std::string id;
    if (!ReadFileId(context, id, error))
        return false;
    request.send = [id](aiclient::OpenAIClient& client) { return client.files.retrieve(id); };
    request.read = [](const Reply& reply, Outputs& outputs, std::string&) {
        // Assigns the four common outputs first; the two appended below would be lost if the order
        // were reversed.
        outputs = FileObjectOutputs(reply.json, reply.text);
        outputs.emplace_back("Purpose", Text(reply.json, "purpose"));
        outputs.emplace_back("CreatedAt", Integer(reply.json, "created_at"));
        return true;
    };
    return true;
}

NodeDefinition DeleteFileNodeType::Definition()
{
    return FileDefinition(
        "OpenAI_DeleteFile", "Delete File", {{"FileId", "string"}},
        {{"Response", "string"}, {"Deleted", "boolean"}, {"FileId", "string"}, {"ErrorMessage", "string"}});
}

bool DeleteFileNodeType::Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error)
{
    std::string id;
    if (!ReadFileId(context, id, error))
        return false;
    request.send = [id](aiclient::OpenAIClient& client) { return client.files.remove(id); };
    // The id is captured so that the output can repeat the one that was requested, whether or not
    // the reply contains it.
    request.read = [id](const Reply& reply, Outputs& outputs, std::string&) {
        // A reply without the member counts as not deleted. The read still returns true in that
        // case, so a flow has to look at "Deleted" to learn the outcome.
        const bool deleted =
            reply.json.is_object() && reply.json.contains("deleted") && reply.json.at("deleted").get<bool>();
        outputs = {{"Response", reply.text}, {"Deleted", deleted ? "true" : "false"}, {"FileId", id}};
        return true;
    };
    return true;
}

NodeDefinition DownloadFileNodeType::Definition()
{
    return FileDefinition("OpenAI_DownloadFile", "Download File", {{"FileId", "string"}, {"SavePath", "string"}},
                          {{"Success", "boolean"}, {"SavedPath", "string"}, {"ErrorMessage", "string"}});
}

bool DownloadFileNodeType::Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error)
{
    const std::string savePath = context.GetInput("SavePath", "");
    // Tests both inputs together to give one message for either. ReadFileId's own test for an
    // empty id is therefore not what reports it here.
    if (context.GetInput("FileId", "").empty() || savePath.empty())
    {
        error = "FileId and SavePath are required";
        return false;
    }
    std::string id;
    if (!ReadFileId(context, id, error))
        return false;
    // Receives the resolved target in the check, and is then used by the send, the file test and
    // the "SavedPath" output.
    auto resolved = std::make_shared<std::string>();
    const std::string base = FileBase(context);
    // Copied as plain strings so that the check can compare the target with the flow's files
    // without holding on to the context.
    const std::string flowDirectory = context.flow->directory;
    const std::string flowFile = context.flow->file;
    request.checkAfterClient = [=](std::string& failure) {
        if (!ValidateFilePath(savePath, base, *resolved, failure))
            return false;
        // A download over flow.json or a record would break the flow's next run: refused before
        // any directory is made for it, and again once the directories exist.
        if (::IsEngineOwnedTarget(flowDirectory, flowFile, *resolved))
        {
            failure = FlowStore::kEngineOwnedFileMessage;
            return false;
        }
        // Creates the missing directories and checks the path again once they exist.
        std::string checked;
        if (!ResolveSandboxedPathForWriting(savePath, base, checked, failure))
        {
            // Replaces the resolver's own reason, so whatever made it fail, the node reports this
            // one text.
            failure = "Path escapes allowed directory (symlink or canonical path check failed)";
            return false;
        }
        if (::IsEngineOwnedTarget(flowDirectory, flowFile, *resolved))
        {
            failure = FlowStore::kEngineOwnedFileMessage;
            return false;
        }
        return true;
    };
    // The download replaces the target only when the whole body arrived with status 200 within
    // the client's download cap, so the reply carries no JSON and the checks below read the file
    // it left; a larger file is refused while it arrives and the target keeps what it held.
    request.readJson = false;
    const uint64_t cap = GetMaxSizeForKind("download");
    // Words the error and sets no limit by itself. With a cap of 100 it reads "more than 100
    // bytes" against a maximum of "100 bytes"; the exact size is unknown because the transfer
    // stops early.
    request.overCapError = "Downloaded file size (more than " + std::to_string(cap) +
                           " bytes) exceeds maximum allowed size (" + std::to_string(cap) + " bytes)";
    // Carries the result of the download to the read step, since the response returned by the send
    // is an empty one.
    auto downloaded = std::make_shared<bool>(false);
    request.send = [=](aiclient::OpenAIClient& client) {
        *downloaded = client.files.download(id, std::filesystem::path(*resolved));
        return aiclient::Response();
    };
    request.read = [=](const Reply&, Outputs& outputs, std::string& failure) {
        // The flag is tested before the file, because an older file at the target would pass the
        // existence test even after a failed download.
        if (!*downloaded)
        {
            failure = "Failed to download file from OpenAI";
            return false;
        }
        if (!std::filesystem::exists(*resolved))
        {
            failure = "Downloaded file does not exist: " + *resolved;
            return false;
        }
        // Reports the resolved path, which can differ from the "SavePath" entered, so later nodes
        // are pointed at the file actually written.
        outputs = {{"Success", "true"}, {"SavedPath", *resolved}};
        return true;
    };
    return true;
}
