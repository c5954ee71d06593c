#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "assistant/WorkflowFunctionConfig.h"

// The model's arguments of a function call, as the values the flow's trigger node receives: only
// the configuration's input pins are accepted, each of the JSON type its parameter was offered
// with. A text stays as it is, any other value becomes its compact JSON text.
class WorkflowArguments
{
public:
    // False with the reason (for the model) when an argument is not accepted; properties then hold
    // nothing usable.
    static bool ToProperties(const WorkflowFunctionConfig& config, const nlohmann::json& arguments,
                             std::map<std::string, std::string>& properties, std::string& error);
};
