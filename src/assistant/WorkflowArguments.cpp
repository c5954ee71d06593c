/*
 * Checks a function call's arguments one by one against the configuration and flattens them to
 * text. Each name must be an input pin and each value must fit the type that
 * WorkflowFunctionSet::JsonTypeOf gives the pin; the first that does not ends the check.
 */
#include "assistant/WorkflowArguments.h"

#include <algorithm>
#include <cmath>

#include "assistant/WorkflowFunctionSet.h"

namespace
{
bool HasJsonType(const nlohmann::json& value, const std::string& jsonType)
{
    // A float with a whole value passes as an integer: 3.0 is accepted, 3.5 is not. Infinity
    // equals its own floor, hence the isfinite test.
    if (jsonType == "integer")
        return value.is_number_integer() || (value.is_number_float() && std::isfinite(value.get<double>()) &&
                                             value.get<double>() == std::floor(value.get<double>()));
    if (jsonType == "number")
        return value.is_number();
    if (jsonType == "boolean")
        return value.is_boolean();
    // Lists pass as well, so [1,2] fits a json pin.
    if (jsonType == "object")
        return value.is_object() || value.is_array();
    return value.is_string();
}
} // namespace

bool WorkflowArguments::ToProperties(const WorkflowFunctionConfig& config, const nlohmann::json& arguments,
                                     std::map<std::string, std::string>& properties, std::string& error)
{
    properties.clear();
    if (arguments.is_null())
        return true;
    if (!arguments.is_object())
    {
        error = "Function arguments must be a JSON object";
        return false;
    }
    for (const auto& [name, value] : arguments.items())
    {
        if (std::find(config.inputPins.begin(), config.inputPins.end(), name) == config.inputPins.end())
        {
            error = "Unknown argument: " + name;
            return false;
        }
        // A pin without a recorded type counts as a string, as it does in
        // WorkflowFunctionSet::Build.
        auto type = config.pinTypes.find(name);
        const std::string jsonType =
            WorkflowFunctionSet::JsonTypeOf(type == config.pinTypes.end() ? std::string() : type->second);
        if (!HasJsonType(value, jsonType))
        {
            error = "Argument " + name + " must be of type " + jsonType;
            return false;
        }
        // The replace handler keeps dump from throwing on invalid UTF-8.
        properties[name] = value.is_string() ? value.get<std::string>()
                                             : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return true;
}
