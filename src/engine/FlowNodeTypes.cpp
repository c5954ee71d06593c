/*
 * Loads the node definitions found in a flow's own directory into a map keyed by type id, then
 * serves them and the script handlers built from them. Load fills the map before returning the
 * object as const, so definition lookups take no lock. The handler cache still grows afterwards,
 * hence its mutex.
 */
#include "engine/FlowNodeTypes.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/Logger.h"
#include "engine/FlowStore.h"
#include "engine/JsonNodeLoader.h"
#include "engine/ScriptNodeType.h"
#include "engine/YamlNodeLoader.h"

std::shared_ptr<const FlowNodeTypes> FlowNodeTypes::Load(const std::string& flowDirectory)
{
    if (flowDirectory.empty())
        return nullptr;
    const std::filesystem::path nodes = FlowStore::NodesDirectoryIn(flowDirectory);
    std::error_code ec;
    // With an error code passed, a failed check yields false instead of throwing.
    if (!std::filesystem::exists(nodes, ec))
        return nullptr;
    Logger::Instance().Log(LogLevelInfo, "Loading flow-specific custom nodes from: " + nodes.string());

    // The registry's order: of two files defining one type, the JSON one wins.
    std::vector<std::unique_ptr<NodeDefinition>> definitions;
    YamlNodeLoader yaml;
    JsonNodeLoader json;
    yaml.LoadDirectory(nodes.string(), definitions);
    json.LoadDirectory(nodes.string(), definitions);
    if (definitions.empty())
        return nullptr;
    auto types = std::make_shared<FlowNodeTypes>();
    for (std::unique_ptr<NodeDefinition>& definition : definitions)
    {
        // Copied first, because the move below empties the pointer.
        const std::string typeId = definition->type;
        // Assignment replaces an earlier entry of the same type, so the last in the list stays.
        types->m_Definitions[typeId] = std::shared_ptr<const NodeDefinition>(std::move(definition));
    }
    return types;
}

std::shared_ptr<const NodeDefinition> FlowNodeTypes::FindDefinition(const std::string& typeId) const
{
    auto found = m_Definitions.find(typeId);
    return found == m_Definitions.end() ? nullptr : found->second;
}

std::shared_ptr<BaseNodeType> FlowNodeTypes::ScriptHandler(const std::string& typeId) const
{
    const std::shared_ptr<const NodeDefinition> definition = FindDefinition(typeId);
    if (!definition || definition->script.empty())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_HandlersMutex);
    // A type not asked for before gets a null entry here, which the check below fills under the
    // same lock.
    std::shared_ptr<BaseNodeType>& handler = m_ScriptHandlers[typeId];
    if (!handler)
        handler = std::make_shared<ScriptNodeType>(*definition);
    return handler;
}
