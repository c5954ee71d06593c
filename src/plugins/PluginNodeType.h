#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "engine/BaseNodeType.h"
#include "plugins/ExecContextImpl.h"
#include "plugins/VeskPluginApi.h"

// A node type a plugin registered: every call goes to the plugin's NodeOps, inside the owning
// plugin's call scope and behind an exception guard. The plugin keeps one instance per node,
// created on first use; the table is keyed by flow object and node, since node ids repeat across
// flows, and locked, since runs on other threads and listening on the UI thread use it together.
// A flow object is known by its instance number, never by its address, which a later flow may
// take; its instances are destroyed when it is.
class PluginNodeType : public BaseNodeType
{
public:
    struct Instance
    {
        void* pluginInstance = nullptr;
        std::unique_ptr<ExecContextImpl> listeningContext;
    };

    PluginNodeType(const NodeDescriptor& descriptor, const NodeOps* ops, uint64_t handle, std::string pluginId);
    ~PluginNodeType() override;

    const NodeDefinition& GetDefinition() const override { return m_Definition; }
    NodeDefinition& GetDefinition() override { return m_Definition; }

    bool Execute(const NodeExecutionContext& context) override;
    void OnPreExecute(const NodeExecutionContext& context) override;
    void OnPostExecute(const NodeExecutionContext& context, bool success) override;
    // For event nodes (flag bit 0) the context is kept for the plugin until StopListening.
    bool StartListening(const NodeExecutionContext& context);
    void StopListening();

    // The plugin's instance for the node, made on first use (null when the plugin makes none).
    void* GetOrCreateInstance(const Flow* flow, int32_t nodeId);

    uint32_t GetFlags() const { return m_Flags; }
    bool IsEventNode() const { return (m_Flags & VESK_NODE_FLAG_EVENT) != 0; }
    uint64_t GetHandle() const { return m_Handle; }
    const std::string& GetPluginId() const { return m_PluginId; }

    // The definition a descriptor describes (category "Plugin" when none is given).
    static NodeDefinition BuildDefinition(const NodeDescriptor& descriptor);

private:
    using InstanceKey = std::pair<uint64_t, int32_t>; // the flow's instance number, the node id

    static InstanceKey KeyOf(const Flow* flow, int32_t nodeId);
    void ReleaseFlow(uint64_t flowSerial);

    NodeDefinition m_Definition;
    const NodeOps* m_Ops;
    uint64_t m_Handle;
    uint32_t m_Flags;
    std::string m_PluginId;
    std::mutex m_InstanceMutex;
    std::map<InstanceKey, Instance> m_Instances;
    uint64_t m_ReleaseListener = 0;
};
