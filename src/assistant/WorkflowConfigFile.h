#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "assistant/WorkflowFunctionConfig.h"

// The workflow-function settings, openai_workflow_config.json in the flows directory:
// {"workflows": [one entry per configuration, in workflowId order]}, indented by two.
class WorkflowConfigFile
{
public:
    static constexpr const char* kFileName = "openai_workflow_config.json";

    // A function name the API accepts and the model may be offered: ASCII letters, digits and '_'.
    static bool IsValidFunctionName(const std::string& name);

    static std::string ToJsonText(const std::map<std::string, WorkflowFunctionConfig>& table);
    // Reads the file. Returns false, leaving table as it was, when the file is missing, cannot be
    // opened or is not JSON; entries with an empty or invalid flow id are dropped, as are entries
    // whose function name is not valid (an empty one only on a disabled entry, which offers
    // nothing yet), and a later entry of the same id replaces an earlier one. The file is read
    // through the program's guarded reader. Logs as it goes.
    static bool Load(const std::filesystem::path& file, std::map<std::string, WorkflowFunctionConfig>& table);
    // Writes the whole table atomically; on failure the earlier file is kept and false returned.
    static bool Save(const std::filesystem::path& file, const std::map<std::string, WorkflowFunctionConfig>& table);
};
