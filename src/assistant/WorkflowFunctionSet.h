#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "assistant/WorkflowFunctionConfig.h"
#include "openai_client/Functions.h"

// The functions offered to the model: one per enabled configuration, in workflow-id order, each
// with its input pins as required parameters.
class WorkflowFunctionSet
{
public:
    // Who builds the set; the two log differently.
    enum class Caller
    {
        ChatTurn,
        RegisterTools,
    };

    // The JSON type a parameter of that pin type is described with.
    static std::string JsonTypeOf(const std::string& pinType);
    // enabledCount: how many configurations were enabled (added or not).
    static aiclient::Functions Build(const std::map<std::string, WorkflowFunctionConfig>& configs, Caller caller,
                                     size_t& enabledCount);
};
