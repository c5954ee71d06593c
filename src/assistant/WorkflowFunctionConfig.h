#pragma once

#include <map>
#include <string>
#include <vector>

// One flow offered to the model as a function: under which name, with which pins.
struct WorkflowFunctionConfig
{
    std::string workflowId;
    std::string functionName;
    std::string description;
    bool enabled = false;
    std::vector<std::string> inputPins;
    std::vector<std::string> outputPins;
    std::map<std::string, std::string> pinTypes;
};
