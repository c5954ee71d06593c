#pragma once

#include <functional>
#include <string>
#include <vector>

#include "triggers/McpMessages.h"

namespace mcp
{
// A tool offered to MCP clients.
struct tool
{
    std::string name;
    std::string title; // empty: none
    std::string description;
    json inputSchema;  // JSON Schema of the arguments
    json outputSchema; // null when not set
    json annotations;  // null when not set

    json to_json() const;
};

// Runs a tool: (arguments, session id) -> the "content" of the tool result. An exception it throws
// becomes a result with "isError" true and the exception's text.
using tool_handler = std::function<json(const json& arguments, const std::string& sessionId)>;

// Builds a tool and the JSON Schema of its string parameters.
class tool_builder
{
public:
    explicit tool_builder(std::string name);

    tool_builder& with_description(const std::string& description);
    tool_builder& with_parameter(const std::string& name, const std::string& description, const std::string& type,
                                 bool required);
    tool build() const;

private:
    std::string m_Name;
    std::string m_Title;
    std::string m_Description;
    json m_InputSchema;
    json m_OutputSchema;
    json m_Annotations;
    std::vector<std::string> m_Required;
};
}
