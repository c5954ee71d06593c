/*
 * Turns a tool description into the JSON sent to clients, and builds such descriptions step by
 * step. The builder's with_ methods collect the text and parameters and return the builder for
 * chaining; build then assembles the tool and its input schema.
 */
#include "triggers/McpTool.h"

namespace mcp
{
json tool::to_json() const
{
    json out = json::object();
    out["name"] = name;
    if (!title.empty())
        out["title"] = title;
    out["description"] = description;
    // The key is written even without a schema, as an empty object; the optional fields around it
    // are left out instead.
    out["inputSchema"] = inputSchema.is_null() ? json::object() : inputSchema;
    if (!is_null_or_empty(outputSchema))
        out["outputSchema"] = outputSchema;
    if (!is_null_or_empty(annotations))
        out["annotations"] = annotations;
    return out;
}

tool_builder::tool_builder(std::string name)
    : m_Name(std::move(name)),
      m_InputSchema({{"type", "object"}, {"properties", json::object()}, {"additionalProperties", false}})
{
}

tool_builder& tool_builder::with_description(const std::string& description)
{
    m_Description = description;
    return *this;
}

tool_builder& tool_builder::with_parameter(const std::string& name, const std::string& description,
                                           const std::string& type, bool required)
{
    // Describing the same name again replaces its earlier schema entry.
    m_InputSchema["properties"][name] = {{"type", type}, {"description", description}};
    if (required)
        m_Required.push_back(name);
    return *this;
}

tool tool_builder::build() const
{
    tool result;
    result.name = m_Name;
    result.title = m_Title;
    result.description = m_Description;
    // Works on a copy, so the builder is unchanged and can build again.
    json schema = m_InputSchema;
    const bool hasParameters = schema.is_object() && schema.contains("properties") &&
                               schema["properties"].is_object() && !schema["properties"].empty();
    if (hasParameters)
    {
        if (!m_Required.empty())
            schema["required"] = m_Required;
    }
    else
    {
        // Without parameters the empty "properties" object is dropped.
        schema = {{"type", "object"}, {"additionalProperties", false}};
    }
    result.inputSchema = std::move(schema);
    result.outputSchema = m_OutputSchema;
    result.annotations = m_Annotations;
    return result;
}
}
