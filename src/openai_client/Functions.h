#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "openai_client/Export.h"

namespace aiclient
{
// The functions a chat offers the model, as the document {"functions": [...]}: each with a name,
// a description and a JSON schema of its parameters. Every operation returns true when it changed
// the document as asked, and false, changing nothing, when it refused.
class AICLIENT_API Functions
{
public:
    struct FunctionParameter
    {
        std::string name;
        std::string type;
        std::string description;
        // Present (even empty): the allowed values, sent as "enum".
        std::optional<std::vector<std::string>> enumeration;
    };

    Functions();

    bool AddFunction(std::string_view name) &;
    bool AddFunctions(std::initializer_list<std::string_view> names) &;
    bool AddFunctions(const std::vector<std::string>& names) &;
    bool PopFunction(std::string_view name) &;
    bool PopFunctions(std::initializer_list<std::string_view> names) &;
    bool PopFunctions(const std::vector<std::string>& names) &;

    bool SetDescription(std::string_view target, std::string_view description) &;
    bool PopDescription(std::string_view target) &;

    bool SetParameter(std::string_view target, FunctionParameter parameter) &;
    bool SetParameters(std::string_view target, std::initializer_list<FunctionParameter> parameters) &;
    bool SetParameters(std::string_view target, const std::vector<FunctionParameter>& parameters) &;
    bool AppendParameter(std::string_view target, FunctionParameter parameter) &;
    bool AppendParameters(std::string_view target, std::initializer_list<FunctionParameter> parameters) &;
    bool AppendParameters(std::string_view target, const std::vector<FunctionParameter>& parameters) &;
    bool PopParameters(std::string_view target) &;
    bool PopParameters(std::string_view target, std::initializer_list<std::string_view> names) &;
    bool PopParameters(std::string_view target, const std::vector<std::string>& names) &;

    bool SetRequired(std::string_view target, std::initializer_list<std::string_view> names) &;
    bool SetRequired(std::string_view target, const std::vector<std::string>& names) &;
    bool AppendRequired(std::string_view target, std::string_view name) &;
    bool AppendRequired(std::string_view target, std::initializer_list<std::string_view> names) &;
    bool AppendRequired(std::string_view target, const std::vector<std::string>& names) &;
    bool PopRequired(std::string_view target) &;

    const nlohmann::json& GetJSON() const&;

    // Position of the first function object named exactly so, or -1.
    int64_t IndexOf(std::string_view name) const;

private:
    nlohmann::json* Find(std::string_view name);
    bool AddNames(const std::vector<std::string>& names);
    bool PopNames(const std::vector<std::string>& names);
    bool SetParameterList(std::string_view target, const std::vector<FunctionParameter>& parameters);
    bool AppendParameterList(std::string_view target, const std::vector<FunctionParameter>& parameters);
    bool PopParameterNames(std::string_view target, const std::vector<std::string>& names);
    bool SetRequiredNames(std::string_view target, const std::vector<std::string>& names);
    bool AppendRequiredNames(std::string_view target, const std::vector<std::string>& names);

    nlohmann::json m_Document;
};
} // namespace aiclient
