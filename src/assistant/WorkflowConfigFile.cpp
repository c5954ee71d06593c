/*
 * Converts the table of workflow functions to JSON text and back, and moves that text to and from
 * disk. Load reads the text with a size limit, turns each entry into a configuration, checks its
 * id and function name, and swaps the result in only at the end. Faults come in two grades: a
 * value of the wrong JSON type fails the whole load, while an unacceptable id or name drops just
 * that entry. Save hands the text of ToJsonText to the atomic writer.
 */
#include "assistant/WorkflowConfigFile.h"

#include <cctype>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/AtomicFile.h"
#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "engine/FlowStore.h"

namespace fs = std::filesystem;

namespace
{
// Far more than any number of flows needs; anything larger is not this program's file.
constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

// A missing key or a value that is not an array gives an empty list. An element that is not a
// string makes get throw, which ends the whole Load.
std::vector<std::string> TextsOf(const nlohmann::json& entry, const char* key)
{
    std::vector<std::string> texts;
    const auto member = entry.find(key);
    if (member != entry.end() && member->is_array())
    {
        for (const nlohmann::json& text : *member)
            texts.push_back(text.get<std::string>());
    }
    return texts;
}

// Absent members take the defaults given here, but a member that is present with the wrong type
// throws: without "enabled" the entry is off, with "enabled": "yes" the file is rejected.
WorkflowFunctionConfig WorkflowFromJson(const nlohmann::json& entry)
{
    if (!entry.is_object())
        throw std::runtime_error("a workflow entry is not a JSON object");
    WorkflowFunctionConfig config;
    config.workflowId = entry.value("workflowId", std::string());
    config.functionName = entry.value("functionName", std::string());
    config.description = entry.value("description", std::string());
    config.enabled = entry.value("enabled", false);
    config.inputPins = TextsOf(entry, "inputPins");
    config.outputPins = TextsOf(entry, "outputPins");
    const auto types = entry.find("pinTypes");
    if (types != entry.end() && types->is_object())
    {
        for (const auto& [pin, type] : types->items())
            config.pinTypes[pin] = type.get<std::string>();
    }
    return config;
}
} // namespace

// For example, "get_weather2" passes, while "get-weather" and the empty name do not.
bool WorkflowConfigFile::IsValidFunctionName(const std::string& name)
{
    if (name.empty())
        return false;
    // The loop variable is unsigned because isalnum is undefined for negative values, which bytes
    // above 127 would be where char is signed.
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_')
            return false;
    return true;
}

std::string WorkflowConfigFile::ToJsonText(const std::map<std::string, WorkflowFunctionConfig>& table)
{
    nlohmann::json workflows = nlohmann::json::array();
    // The map key is not written; Load builds it again from workflowId, so the two have to agree
    // for a table to survive a round trip.
    for (const auto& [id, config] : table)
    {
        workflows.push_back({{"description", config.description},
                             {"enabled", config.enabled},
                             {"functionName", config.functionName},
                             {"inputPins", config.inputPins},
                             {"outputPins", config.outputPins},
                             {"pinTypes", nlohmann::json(config.pinTypes)},
                             {"workflowId", config.workflowId}});
    }
    const nlohmann::json value = {{"workflows", std::move(workflows)}};
    // Invalid UTF-8 in a description or name is replaced instead of making dump throw, so one bad
    // byte cannot stop a save.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool WorkflowConfigFile::Load(const fs::path& file, std::map<std::string, WorkflowFunctionConfig>& table)
{
    Logger& logger = Logger::Instance();
    std::string text;
    bool notFound = false;
    if (!ReadRegularFile(file, kMaxFileBytes, text, nullptr, &notFound))
    {
        if (notFound)
            logger.Debug("Workflow configuration file not found: " + file.string());
        else
            logger.Error("Failed to open workflow configuration file: " + file.string());
        return false;
    }
    // Read whole before the table changes, so a broken file never leaves a partial table.
    std::map<std::string, WorkflowFunctionConfig> loaded;
    try
    {
        const nlohmann::json value = ParseFirstJsonValueWithinNesting(text);
        const auto workflows = value.is_object() ? value.find("workflows") : value.end();
        // Valid JSON without a "workflows" array is not an error: loaded stays empty, replaces the
        // table, and the result is true.
        if (value.is_object() && workflows != value.end() && workflows->is_array())
        {
            for (const nlohmann::json& entry : *workflows)
            {
                WorkflowFunctionConfig config = WorkflowFromJson(entry);
                if (config.workflowId.empty())
                    continue;
                if (!FlowStore::IsValidId(config.workflowId))
                {
                    // The rejected id is left out of this message; the warning about the name can
                    // show the id because it has passed IsValidId by then.
                    logger.Warn("Skipping workflow configuration with an invalid workflow id");
                    continue;
                }
                // The name is offered to the model as it stands: checked as when it is saved.
                if (config.functionName.empty() ? config.enabled : !IsValidFunctionName(config.functionName))
                {
                    logger.Warn("Skipping workflow configuration with an invalid function name: " + config.workflowId);
                    continue;
                }
                const std::string id = config.workflowId;
                loaded[id] = std::move(config);
            }
        }
    }
    catch (const std::exception& error)
    {
        // Type errors from WorkflowFromJson and TextsOf end up here too, and the entries read
        // before them are discarded with loaded.
        logger.Error(std::string("Failed to parse workflow configuration file: ") + error.what());
        return false;
    }
    table = std::move(loaded);
    logger.Info("Loaded " + std::to_string(table.size()) + " workflow configurations");
    return true;
}

bool WorkflowConfigFile::Save(const fs::path& file, const std::map<std::string, WorkflowFunctionConfig>& table)
{
    std::string error;
    if (!WriteFileAtomically(file, ToJsonText(table), &error))
    {
        Logger::Instance().Error("Failed to save workflow configurations to " + file.string() + ": " + error);
        return false;
    }
    Logger::Instance().Debug("Saved workflow configurations to " + file.string());
    return true;
}
