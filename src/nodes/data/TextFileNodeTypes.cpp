/*
 * Loads files as plain text or JSON, and saves plain text or JSON to files. Each loader hands its
 * base a FileFormat with the function that turns the file's content into the output value. The
 * savers share one Execute, which gets the text from ContentToSave, resolves Filename for writing
 * and then writes the file, so a save stops at the first step that fails.
 */
#include "nodes/data/TextFileNodeTypes.h"

#include <nlohmann/json.hpp>

#include "core/AtomicFile.h"
#include "core/JsonCompact.h"
#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"

NodeDefinition LoadTextFileNodeType::Definition()
{
    return {.type = "LoadTextFile",
            .name = "Load Text File",
            .category = "File Operations",
            .inputs = {{"Filename", "string"}},
            .outputs = {{"Content", "string"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {150, 200, 150}};
}

namespace
{
bool LoadText(std::string& content, std::string& value, std::string&)
{
    // Moving avoids a second copy of a large file; content must not be read afterwards.
    value = std::move(content);
    return true;
}
} // namespace

LoadTextFileNodeType::LoadTextFileNodeType() : BuiltinNode(FileFormat{&LoadText}) {}

NodeDefinition LoadJsonFileNodeType::Definition()
{
    return {.type = "LoadJsonFile",
            .name = "Load JSON File",
            .category = "File Operations",
            .inputs = {{"Filename", "string"}},
            .outputs = {{"Data", "json"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {150, 200, 150}};
}

namespace
{
bool LoadJson(std::string& content, std::string& value, std::string& problem)
{
    std::string error;
    // The parser's errors include a number beyond a double's range (1e400).
    if (!CompactJsonText(content, value, error))
    {
        problem = "Invalid JSON in file: " + error;
        return false;
    }
    // The raw text is released once the compact value exists. A failed parse returns earlier and
    // leaves content alone.
    content = std::string();
    return true;
}
} // namespace

LoadJsonFileNodeType::LoadJsonFileNodeType() : BuiltinNode(FileFormat{&LoadJson}) {}

// Resets Path alone; Success is not touched here.
void SaveFileNodeType::WriteFailureOutputs(const NodeExecutionContext& context) const { context.SetOutput("Path", ""); }

bool SaveFileNodeType::Execute(const NodeExecutionContext& context)
{
    // Without both directories the node stops before reading an input, and sets no output here.
    if (!context.flowsDir || !context.cacheDir)
        return false;
    // When the content is unusable and Filename is empty too, the check below lets the run
    // continue so that ResolvePathInput can refuse the empty name. It has to return false there,
    // or the unusable content would reach the write.
    std::string content;
    std::string error;
    // An empty Filename is still the failure reported first.
    if (!ContentToSave(context, content, error) && !context.GetInput("Filename", "").empty())
        return FailFile(context, error);
    std::string path;
    // No FailFile call here: reporting a refused path is left to ResolvePathInput.
    if (!ResolvePathInput(context, "Filename", path, SandboxAccess::Write))
        return false;
    if (!WriteFileAtomically(path, content, &error))
        return FailFile(context, "Failed to write file: " + error);
    Logger::Instance().LogFlow(LogLevelDebug, GetDefinition().type + ": Saved to " + path);
    context.SetOutput("Success", "true");
    // Path carries the resolved path that was written, not the Filename text as it was entered.
    context.SetOutput("Path", path);
    return true;
}

NodeDefinition SaveToTextFileNodeType::Definition()
{
    return {.type = "SaveToTextFile",
            .name = "Save To Text File",
            .category = "File Operations",
            .inputs = {{"Content", "string"}, {"Filename", "string"}},
            .outputs = {{"Success", "boolean"}, {"Path", "string"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {200, 150, 100}};
}

bool SaveToTextFileNodeType::ContentToSave(const NodeExecutionContext& context, std::string& content,
                                           std::string&) const
{
    // Empty Content is accepted and produces an empty file.
    content = context.GetInput("Content", "");
    return true;
}

NodeDefinition SaveToJsonFileNodeType::Definition()
{
    // Data is "any" because text that is not JSON can be saved as well.
    return {.type = "SaveToJsonFile",
            .name = "Save To JSON File",
            .category = "File Operations",
            .inputs = {{"Data", "any"}, {"Filename", "string"}},
            .outputs = {{"Success", "boolean"}, {"Path", "string"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {200, 150, 100}};
}

bool SaveToJsonFileNodeType::ContentToSave(const NodeExecutionContext& context, std::string& content,
                                           std::string& error) const
{
    const std::string data = context.GetInput("Data", "");
    // A default-constructed value is null, so an empty Data skips the parse and is written as
    // null.
    nlohmann::json value;
    if (!data.empty())
    {
        // The out_of_range handler must stay ahead of the std::exception one, its base class. In
        // the other order, 1e400 would be saved as the string "1e400".
        try
        {
            value = ParseJsonWithinNesting(data);
        }
        catch (const nlohmann::json::out_of_range& exception)
        {
            // JSON whose number no double holds: saving it as text would report a success that
            // changed the value's type.
            error = std::string("Invalid JSON: ") + exception.what();
            return false;
        }
        catch (const std::exception&)
        {
            // The raw text becomes a JSON string: hello is written to the file as "hello", with
            // the quotes.
            value = data;
        }
    }
    // Text that is not UTF-8 is saved with replacement characters rather than refused.
    content = value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    return true;
}
