/*
 * Builds and edits one JSON document whose "functions" array holds an object per function. Edits
 * inside a function go through Find, which uses IndexOf to look up the exact name, and they test
 * their conditions before changing anything. The overloads for initializer lists and vectors meet
 * in one private method per operation. A function must be added before it gets a description or
 * parameters, and parameters must exist before a required list can be set.
 */
#include "openai_client/Functions.h"

namespace aiclient
{
using nlohmann::json;

namespace
{
std::vector<std::string> ToVector(std::initializer_list<std::string_view> names)
{
    return std::vector<std::string>(names.begin(), names.end());
}

// A "string" parameter limited to "a" and "b" gives {"description": ..., "type": "string", "enum":
// ["a", "b"]}; without an enumeration the "enum" key is left out.
json Property(const Functions::FunctionParameter& parameter)
{
    json property = {{"description", parameter.description}, {"type", parameter.type}};
    if (parameter.enumeration)
        property["enum"] = *parameter.enumeration;
    return property;
}
} // namespace

// The nested braces make an object with one key, not an array. IndexOf reads that key with at(),
// which throws when it is absent.
Functions::Functions() : m_Document({{"functions", json::array()}}) {}

// Scans from the front, so the cost grows with the number of functions. With "a" and "b" stored,
// "b" gives 1 and "B" gives -1. get_ref throws if a stored name is not a string; AddFunction
// stores only strings.
int64_t Functions::IndexOf(std::string_view name) const
{
    const json& functions = m_Document.at("functions");
    for (size_t i = 0; i < functions.size(); ++i)
    {
        const json& function = functions[i];
        if (function.is_object() && function.contains("name") &&
            function.at("name").get_ref<const std::string&>() == name)
            return static_cast<int64_t>(i);
    }
    return -1;
}

// The pointer leads into the array's own storage: adding or removing a function can leave it
// dangling, so callers use it at once and do not keep it.
json* Functions::Find(std::string_view name)
{
    const int64_t index = IndexOf(name);
    return index < 0 ? nullptr : &m_Document["functions"][static_cast<size_t>(index)];
}

// Names stay unique because of this check: adding "f" twice appends one {"name": "f"} and returns
// false the second time.
bool Functions::AddFunction(std::string_view name) &
{
    if (IndexOf(name) >= 0)
        return false;
    m_Document["functions"].push_back(json{{"name", name}});
    return true;
}

// True means the list was not empty; a name already present is skipped, since AddFunction's result
// is not looked at.
bool Functions::AddNames(const std::vector<std::string>& names)
{
    if (names.empty())
        return false;
    for (const std::string& name : names)
        AddFunction(name);
    return true;
}

bool Functions::AddFunctions(std::initializer_list<std::string_view> names) & { return AddNames(ToVector(names)); }

bool Functions::AddFunctions(const std::vector<std::string>& names) & { return AddNames(names); }

bool Functions::PopFunction(std::string_view name) &
{
    const int64_t index = IndexOf(name);
    if (index < 0)
        return false;
    // Later functions move down by one, so positions taken from IndexOf before this are out of
    // date.
    m_Document["functions"].erase(static_cast<size_t>(index));
    return true;
}

bool Functions::PopNames(const std::vector<std::string>& names)
{
    if (names.empty())
        return false;
    for (const std::string& name : names)
        PopFunction(name);
    return true;
}

bool Functions::PopFunctions(std::initializer_list<std::string_view> names) & { return PopNames(ToVector(names)); }

bool Functions::PopFunctions(const std::vector<std::string>& names) & { return PopNames(names); }

// A description already there is not overwritten; PopDescription has to remove it first.
bool Functions::SetDescription(std::string_view target, std::string_view description) &
{
    json* function = Find(target);
    if (!function || function->contains("description"))
        return false;
    (*function)["description"] = description;
    return true;
}

bool Functions::PopDescription(std::string_view target) &
{
    json* function = Find(target);
    if (!function || !function->contains("description"))
        return false;
    function->erase("description");
    return true;
}

// Builds the whole schema in a local value and moves it in at the end. An existing schema is
// refused, so PopParameters must come before a second call; the Append methods extend one in
// place.
bool Functions::SetParameterList(std::string_view target, const std::vector<FunctionParameter>& parameters)
{
    json* function = Find(target);
    if (!function || function->contains("parameters") || parameters.empty())
        return false;
    json schema = {{"properties", json::object()}, {"type", "object"}};
    for (const FunctionParameter& parameter : parameters)
    {
        // Of two parameters with one name, the first stays.
        if (!schema["properties"].contains(parameter.name))
            schema["properties"][parameter.name] = Property(parameter);
    }
    (*function)["parameters"] = std::move(schema);
    return true;
}

bool Functions::SetParameter(std::string_view target, FunctionParameter parameter) &
{
    return SetParameterList(target, {std::move(parameter)});
}

bool Functions::SetParameters(std::string_view target, std::initializer_list<FunctionParameter> parameters) &
{
    return SetParameterList(target, std::vector<FunctionParameter>(parameters));
}

bool Functions::SetParameters(std::string_view target, const std::vector<FunctionParameter>& parameters) &
{
    return SetParameterList(target, parameters);
}

// Needs a schema that SetParameterList has made, and refuses a name already in it, where
// AppendParameterList skips that name and goes on.
bool Functions::AppendParameter(std::string_view target, FunctionParameter parameter) &
{
    json* function = Find(target);
    if (!function || !function->contains("parameters") ||
        (*function)["parameters"]["properties"].contains(parameter.name))
        return false;
    (*function)["parameters"]["properties"][parameter.name] = Property(parameter);
    return true;
}

bool Functions::AppendParameterList(std::string_view target, const std::vector<FunctionParameter>& parameters)
{
    json* function = Find(target);
    if (!function || !function->contains("parameters"))
        return false;
    json& properties = (*function)["parameters"]["properties"];
    for (const FunctionParameter& parameter : parameters)
    {
        if (!properties.contains(parameter.name))
            properties[parameter.name] = Property(parameter);
    }
    return true;
}

bool Functions::AppendParameters(std::string_view target, std::initializer_list<FunctionParameter> parameters) &
{
    return AppendParameterList(target, std::vector<FunctionParameter>(parameters));
}

bool Functions::AppendParameters(std::string_view target, const std::vector<FunctionParameter>& parameters) &
{
    return AppendParameterList(target, parameters);
}

bool Functions::PopParameters(std::string_view target) &
{
    json* function = Find(target);
    if (!function || !function->contains("parameters"))
        return false;
    function->erase("parameters");
    return true;
}

// Erasing an absent key does nothing, so unknown names are ignored. When the last name goes, the
// schema stays with an empty "properties" object, unlike PopParameters(target), which drops it
// whole.
bool Functions::PopParameterNames(std::string_view target, const std::vector<std::string>& names)
{
    json* function = Find(target);
    if (!function || !function->contains("parameters"))
        return false;
    json& properties = (*function)["parameters"]["properties"];
    for (const std::string& name : names)
        properties.erase(name);
    return true;
}

bool Functions::PopParameters(std::string_view target, std::initializer_list<std::string_view> names) &
{
    return PopParameterNames(target, ToVector(names));
}

bool Functions::PopParameters(std::string_view target, const std::vector<std::string>& names) &
{
    return PopParameterNames(target, names);
}

// Replaces a list already present, where the description and parameter setters would refuse.
bool Functions::SetRequiredNames(std::string_view target, const std::vector<std::string>& names)
{
    json* function = Find(target);
    if (!function || names.empty() || !function->contains("parameters"))
        return false;
    (*function)["parameters"]["required"] = names;
    return true;
}

bool Functions::SetRequired(std::string_view target, std::initializer_list<std::string_view> names) &
{
    return SetRequiredNames(target, ToVector(names));
}

bool Functions::SetRequired(std::string_view target, const std::vector<std::string>& names) &
{
    return SetRequiredNames(target, names);
}

// Extends only a list that already exists: with ["a"] stored, appending "b" gives ["a", "b"]; with
// none stored the call returns false.
bool Functions::AppendRequiredNames(std::string_view target, const std::vector<std::string>& names)
{
    json* function = Find(target);
    if (!function || names.empty() || !function->contains("parameters") ||
        !(*function)["parameters"].contains("required"))
        return false;
    json& required = (*function)["parameters"]["required"];
    for (const std::string& name : names)
        required.push_back(name);
    return true;
}

bool Functions::AppendRequired(std::string_view target, std::string_view name) &
{
    return AppendRequiredNames(target, {std::string(name)});
}

bool Functions::AppendRequired(std::string_view target, std::initializer_list<std::string_view> names) &
{
    return AppendRequiredNames(target, ToVector(names));
}

bool Functions::AppendRequired(std::string_view target, const std::vector<std::string>& names) &
{
    return AppendRequiredNames(target, names);
}

bool Functions::PopRequired(std::string_view target) &
{
    json* function = Find(target);
    if (!function || !function->contains("parameters") || !(*function)["parameters"].contains("required"))
        return false;
    (*function)["parameters"].erase("required");
    return true;
}

// Gives the live document, not a copy: later edits show through the reference, which is valid only
// while this object lives.
const json& Functions::GetJSON() const& { return m_Document; }
} // namespace aiclient
