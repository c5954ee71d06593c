#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/NodeDefinition.h"

class BaseNodeType;

// The node types a flow brings in the `nodes` directory of its own directory. They belong to that
// flow alone: its runs find them before the registry's types, and no other flow sees them, so a
// flow loaded to serve one run (an MCP call, a script's triggerWorkflow) changes nothing for the
// rest of the application. Read once when the flow is loaded; then only read, from any thread.
class FlowNodeTypes
{
public:
    // Reads <flowDirectory>/nodes as the registry reads a nodes directory (YAML files, then JSON);
    // null when the directory does not exist or defines nothing.
    static std::shared_ptr<const FlowNodeTypes> Load(const std::string& flowDirectory);

    std::shared_ptr<const NodeDefinition> FindDefinition(const std::string& typeId) const;
    // A script handler over the flow's definition of the type; null when the flow does not define
    // it or its definition names no script. (A handler the registry has for the type id still
    // runs it: definitions never replace handlers.)
    std::shared_ptr<BaseNodeType> ScriptHandler(const std::string& typeId) const;
    size_t Size() const { return m_Definitions.size(); }

private:
    std::map<std::string, std::shared_ptr<const NodeDefinition>> m_Definitions;
    // One script handler per type, made on first use (as the registry does).
    mutable std::mutex m_HandlersMutex;
    mutable std::map<std::string, std::shared_ptr<BaseNodeType>> m_ScriptHandlers;
};
