#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugins/VeskPluginApi.h"

class NodeRegistry;

// The NodeRegistryAPI table plugins register node and pin types through. It turns each node
// descriptor into a definition and a PluginNodeType handler in the NodeRegistry and remembers
// what it registered so that everything can be removed before the plugins are unloaded. The C
// entries reach the one live bridge through a process-wide pointer.
class NodeRegistryBridge
{
public:
    explicit NodeRegistryBridge(NodeRegistry* registry);
    ~NodeRegistryBridge();
    NodeRegistryBridge(const NodeRegistryBridge&) = delete;
    NodeRegistryBridge& operator=(const NodeRegistryBridge&) = delete;

    const NodeRegistryAPI* GetApi() const { return &m_Api; }
    // Removes every node type registered through the bridge; pin types stay.
    void UnregisterAll();
    // Removes the node types one plugin registered, before its library is released alone.
    void UnregisterPlugin(const std::string& pluginId);

    static uint64_t RegisterPinType(const char* name);
    static uint64_t RegisterNode(const NodeDescriptor* descriptor, const NodeOps* ops);
    static void UnregisterNode(uint64_t handle);
    static uint64_t GetPinTypeId(const char* name);

private:
    NodeRegistry* m_Registry;
    NodeRegistryAPI m_Api{};
    std::map<uint64_t, std::string> m_Handles;
    std::vector<std::string> m_RegisteredNames;
    std::map<std::string, uint64_t> m_CustomPinTypes;
    uint64_t m_NextPinTypeId = 1000;
    uint64_t m_NextHandle = 1;
};
