/*
 * Lets plugins add node types and pin types to the host's node registry through a table of C
 * functions. RegisterNode checks the descriptor, then stores a definition and an execution handler
 * under the node's unique name and returns a handle. The bridge remembers handles and names so
 * that nodes can be withdrawn singly, per plugin or all together. Custom pin types are kept in the
 * bridge itself, and zero stands for failure or an unknown type.
 */
#include "plugins/NodeRegistryBridge.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "core/Logger.h"
#include "engine/NodeRegistry.h"
#include "plugins/CurrentPluginContext.h"
#include "plugins/PluginNodeType.h"

namespace
{
std::atomic<NodeRegistryBridge*> g_RegistryBridge{nullptr};
}

// The registry is not owned and may be null, in which case RegisterNode refuses and the bulk
// removals do nothing.
NodeRegistryBridge::NodeRegistryBridge(NodeRegistry* registry) : m_Registry(registry)
{
    m_Api.register_pin_type = &RegisterPinType;
    m_Api.register_node = &RegisterNode;
    m_Api.unregister_node = &UnregisterNode;
    m_Api.get_pin_type_id = &GetPinTypeId;
    g_RegistryBridge.store(this);
}

NodeRegistryBridge::~NodeRegistryBridge()
{
    NodeRegistryBridge* self = this;
    // Unpublishes only this bridge, not one created after it. Registered nodes are not withdrawn
    // here; that takes UnregisterAll or UnregisterPlugin.
    g_RegistryBridge.compare_exchange_strong(self, nullptr);
}

uint64_t NodeRegistryBridge::RegisterPinType(const char* name)
{
    NodeRegistryBridge* self = g_RegistryBridge.load();
    if (!self || !name)
        return 0;
    const auto found = self->m_CustomPinTypes.find(name);
    // Registering a known name again returns its first id, so plugins can share a custom type by
    // name.
    if (found != self->m_CustomPinTypes.end())
        return found->second;
    const uint64_t id = self->m_NextPinTypeId++;
    self->m_CustomPinTypes[name] = id;
    Logger::Instance().Debug(std::string("Registered custom pin type: ") + name + " (id=" + std::to_string(id) + ")");
    return id;
}

uint64_t NodeRegistryBridge::GetPinTypeId(const char* name)
{
    if (!name)
        return 0;
    // Built-in names are looked up first and need no live bridge: "json" gives 5 even before one
    // exists. Custom names are tried only after that.
    static const std::map<std::string, uint64_t> kBuiltin = {{"string", 1}, {"int", 2},        {"float", 3},
                                                             {"bool", 4},   {"json", 5},       {"blob", 6},
                                                             {"path", 7},   {"execution", 100}};
    const auto builtin = kBuiltin.find(name);
    if (builtin != kBuiltin.end())
        return builtin->second;
    NodeRegistryBridge* self = g_RegistryBridge.load();
    if (!self)
        return 0;
    const auto found = self->m_CustomPinTypes.find(name);
    return found == self->m_CustomPinTypes.end() ? 0 : found->second;
}

uint64_t NodeRegistryBridge::RegisterNode(const NodeDescriptor* descriptor, const NodeOps* ops)
{
    NodeRegistryBridge* self = g_RegistryBridge.load();
    Logger& log = Logger::Instance();
    if (!self || !self->m_Registry || !descriptor || !ops)
    {
        log.Error("RegisterNode: invalid parameters");
        return 0;
    }
    if (!descriptor->name || !descriptor->unique_name)
    {
        log.Error("RegisterNode: missing name or unique_name");
        return 0;
    }
    // Pins are read as text: a null pin list with pins, or a pin without name or type, is refused.
    if (descriptor->pin_count > 0 && !descriptor->pins)
    {
        log.Error(std::string("RegisterNode: pins missing for ") + descriptor->unique_name);
        return 0;
    }
    // Checked before a handle is taken or the registry is touched, so a refused descriptor leaves
    // nothing behind.
    for (uint32_t i = 0; i < descriptor->pin_count; ++i)
    {
        if (!descriptor->pins[i].name || !descriptor->pins[i].type)
        {
            log.Error(std::string("RegisterNode: pin without name or type in ") + descriptor->unique_name);
            return 0;
        }
    }
    const uint64_t handle = self->m_NextHandle++;
    // The handler records the handle and the plugin that is current right now. UnregisterPlugin
    // compares both later, so the right plugin must be current during this call.
    auto handler = std::make_shared<PluginNodeType>(*descriptor, ops, handle, GetCurrentPluginId());
    self->m_Registry->RegisterNodeDefinition(
        std::make_shared<const NodeDefinition>(PluginNodeType::BuildDefinition(*descriptor)));
    // Definition and handler share the unique name as their key, and the removal functions rely on
    // that to take both away.
    self->m_Registry->RegisterExecutionHandler(descriptor->unique_name, std::move(handler));
    self->m_Handles[handle] = descriptor->unique_name;
    self->m_RegisteredNames.push_back(descriptor->unique_name);
    log.Info(std::string("Registered plugin node: ") + descriptor->name + " (" + descriptor->unique_name + ")");
    return handle;
}

void NodeRegistryBridge::UnregisterNode(uint64_t handle)
{
    NodeRegistryBridge* self = g_RegistryBridge.load();
    if (!self)
        return;
    const auto found = self->m_Handles.find(handle);
    if (found == self->m_Handles.end())
        return;
    Logger::Instance().Info("Unregistered plugin node type: " + std::to_string(handle));
    // Copied first, because erasing the entry destroys the string that found refers to.
    const std::string name = found->second;
    self->m_Handles.erase(found);
    if (self->m_Registry)
    {
        self->m_Registry->UnregisterExecutionHandler(name);
        self->m_Registry->UnregisterNodeDefinition(name);
    }
}

void NodeRegistryBridge::UnregisterAll()
{
    if (!m_Registry || m_RegisteredNames.empty())
        return;
    // The names are taken out and both records emptied before the registry is called, so a second
    // call finds no names and returns early.
    const std::vector<std::string> names = std::move(m_RegisteredNames);
    m_RegisteredNames.clear();
    m_Handles.clear();
    for (const std::string& name : names)
    {
        m_Registry->UnregisterExecutionHandler(name);
        m_Registry->UnregisterNodeDefinition(name);
    }
    Logger::Instance().Debug("NodeRegistryBridge: Unregistered all plugin nodes");
}

void NodeRegistryBridge::UnregisterPlugin(const std::string& pluginId)
{
    if (!m_Registry)
        return;
    // Matches are collected first, since erasing from m_Handles inside the loop over it would
    // invalidate the iterator.
    std::vector<uint64_t> handles;
    for (const auto& [handle, name] : m_Handles)
    {
        auto handler = std::dynamic_pointer_cast<PluginNodeType>(m_Registry->GetExecutionHandler(name));
        // The cast gives null for a missing handler or one of another class. The handle must match
        // as well as the plugin: if handle 4 registered a name but the handler now found there
        // carries 9, handle 4 does not remove it.
        if (handler && handler->GetHandle() == handle && handler->GetPluginId() == pluginId)
            handles.push_back(handle);
    }
    for (const uint64_t handle : handles)
    {
        const std::string name = m_Handles[handle];
        m_Handles.erase(handle);
        // Drops every copy of the name, so a later UnregisterAll does not remove a node that
        // something else has since registered under it.
        m_RegisteredNames.erase(std::remove(m_RegisteredNames.begin(), m_RegisteredNames.end(), name),
                                m_RegisteredNames.end());
        m_Registry->UnregisterExecutionHandler(name);
        m_Registry->UnregisterNodeDefinition(name);
    }
}
