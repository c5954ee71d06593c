/*
 * Turns the stored configurations into the function list sent to the model. Build walks the table,
 * leaves out disabled entries, adds each remaining function by name and then attaches its
 * description and parameters under that name. JsonTypeOf is shared with WorkflowArguments, so
 * arguments are checked against the same types the model was shown.
 */
#include "assistant/WorkflowFunctionSet.h"

#include <vector>

#include "core/Logger.h"

// Unknown and empty pin types fall back to "string": "integer" stays "integer", "json" becomes
// "object", "date" becomes "string".
std::string WorkflowFunctionSet::JsonTypeOf(const std::string& pinType)
{
    if (pinType == "integer" || pinType == "number" || pinType == "boolean")
        return pinType;
    if (pinType == "json")
        return "object";
    return "string";
}

aiclient::Functions WorkflowFunctionSet::Build(const std::map<std::string, WorkflowFunctionConfig>& configs,
                                               Caller caller, size_t& enabledCount)
{
    Logger& log = Logger::Instance();
    const bool turn = caller == Caller::ChatTurn;
    const std::string prefix = turn ? "OpenAIManager::ProcessSendMessage() - " : "";
    aiclient::Functions functions;
    enabledCount = 0;
    for (const auto& [id, config] : configs)
    {
        if (!config.enabled)
        {
            if (turn)
                log.Debug(prefix + "Skipping disabled workflow: " + config.workflowId);
            continue;
        }
        // Counted before the add is tried: with five configurations, three enabled and one of
        // those refused by AddFunction, the count is still 3.
        ++enabledCount;
        if (turn)
            log.Debug(prefix + "Registering workflow function: " + config.functionName +
                      " (workflowId: " + config.workflowId + ")");
        // The setters below find the function by its name, so an entry that was not added must not
        // reach them.
        if (!functions.AddFunction(config.functionName))
        {
            if (turn)
                log.Warn(prefix + "Failed to add function: " + config.functionName);
            else
                log.Error("Failed to add function: " + config.functionName);
            continue;
        }
        if (!config.description.empty())
            functions.SetDescription(config.functionName, config.description);
        // A flow without input pins is still offered, just with no parameters set.
        if (!config.inputPins.empty())
        {
            std::vector<aiclient::Functions::FunctionParameter> parameters;
            for (const std::string& pin : config.inputPins)
            {
                auto type = config.pinTypes.find(pin);
                parameters.push_back({pin, JsonTypeOf(type == config.pinTypes.end() ? std::string() : type->second),
                                      "Input parameter: " + pin, std::nullopt});
            }
            functions.SetParameters(config.functionName, parameters);
            functions.SetRequired(config.functionName, config.inputPins);
            if (turn)
                log.Debug(prefix + "Set " + std::to_string(parameters.size()) +
                          " parameters for function: " + config.functionName);
        }
        if (!turn)
            log.Debug("Registered workflow function: " + config.functionName + " (" + config.workflowId + ")");
    }
    if (turn)
        log.Info(prefix + "Registered " + std::to_string(enabledCount) + " enabled workflow functions");
    else
        log.Info("Registered " + std::to_string(configs.size()) + " workflow functions");
    return functions;
}
