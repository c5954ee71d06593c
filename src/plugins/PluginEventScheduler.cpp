/*
 * Runs a flow when one of its plugin event nodes fires. Nodes are registered first and then
 * started by StartListening; the process-wide handler set in Initialize brings firings to
 * OnEventFired. Two maps share the flow's address as key: m_Registrations, under m_Mutex, holds
 * the nodes and their handlers, and m_LiveFlows, under m_LiveMutex, says which flows a firing may
 * still run. m_Mutex is held across calls into handlers, so OnEventFired must not take it.
 */
#include "plugins/PluginEventScheduler.h"

#include "core/Logger.h"
#include "engine/NodeRegistry.h"
#include "engine/RunHost.h"
#include "plugins/PluginNodeType.h"

PluginEventScheduler::~PluginEventScheduler() { Shutdown(); }

void PluginEventScheduler::Initialize(RunHost* host, NodeRegistry* registry)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Registry = registry;
    }
    // Stored before the handler is installed, because OnEventFired silently drops a firing that
    // finds no host.
    m_RunHost.store(host);
    SetEventFiredHandler(
        [this](Flow* flow, int nodeId, const std::string& output) { OnEventFired(flow, nodeId, output); });
    Logger::Instance().Info("PluginEventScheduler initialized");
}

std::shared_ptr<PluginNodeType> PluginEventScheduler::FindEventHandler(const std::string& typeId) const
{
    if (!m_Registry)
        return nullptr;
    // The cast gives null both for an unknown type and for a handler that is not a PluginNodeType,
    // so one test covers both.
    auto handler = std::dynamic_pointer_cast<PluginNodeType>(m_Registry->GetExecutionHandler(typeId));
    return handler && handler->IsEventNode() ? handler : nullptr;
}

bool PluginEventScheduler::IsPluginEventNode(const std::string& typeId) const
{
    return FindEventHandler(typeId) != nullptr;
}

void PluginEventScheduler::RegisterEventNode(const std::shared_ptr<Flow>& flow, int nodeId, const std::string& typeId)
{
    if (!flow || !m_Registry)
        return;
    // The lookup is not left to FindEventHandler, whose null would not tell an unknown type (a
    // warning) from an ordinary node type (only a debug line).
    const std::shared_ptr<BaseNodeType> handler = m_Registry->GetExecutionHandler(typeId);
    if (!handler)
    {
        Logger::Instance().Warn("No handler found for event node type: " + typeId);
        return;
    }
    auto pluginHandler = std::dynamic_pointer_cast<PluginNodeType>(handler);
    if (!pluginHandler || !pluginHandler->IsEventNode())
    {
        Logger::Instance().Debug("Node type " + typeId + " is not a plugin event node");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<EventNodeRegistration>& list = m_Registrations[flow.get()];
        // A node id is kept once per flow: registering node 7 again leaves the first record and
        // its listening flag as they are, so it is not started twice.
        for (const EventNodeRegistration& existing : list)
            if (existing.nodeId == nodeId)
                return;
        list.push_back({nodeId, typeId, flow, pluginHandler, false});
    }
    {
        std::lock_guard<std::mutex> lock(m_LiveMutex);
        m_LiveFlows[flow.get()] = flow;
    }
    Logger::Instance().Info("Registered plugin event node: " + typeId + " (id=" + std::to_string(nodeId) + ")");
}

void PluginEventScheduler::StartListening(Flow* flow)
{
    if (!flow)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Registrations.find(flow);
    if (found == m_Registrations.end())
        return;
    for (EventNodeRegistration& record : found->second)
    {
        // Skipping nodes that already listen makes a repeated call useful: it starts nodes added
        // since and retries those that failed.
        if (record.listening || !record.handler)
            continue;
        NodeExecutionContext context;
        context.node = record.flow->FindNode(record.nodeId);
        context.flow = record.flow.get();
        context.registry = m_Registry;
        // A plugin may fire from inside this call; that works because OnEventFired leaves m_Mutex,
        // which is held here and not recursive, alone.
        if (record.handler->StartListening(context))
        {
            record.listening = true;
            Logger::Instance().Info("Started listening on plugin event node: " + record.typeId);
        }
        else
            Logger::Instance().Warn("Failed to start listening on plugin event node: " + record.typeId);
    }
}

void PluginEventScheduler::UnregisterFlow(Flow* flow)
{
    if (!flow)
        return;
    // First no firing may start a run of the flow any more; then the plugins stop listening
    // (their listening contexts are dropped); the flow itself is let go last.
    {
        std::lock_guard<std::mutex> lock(m_LiveMutex);
        m_LiveFlows.erase(flow);
    }
    // Declared outside the lock so that the last references to the flow and its handlers are let
    // go after m_Mutex is released.
    std::vector<EventNodeRegistration> records;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto found = m_Registrations.find(flow);
        if (found == m_Registrations.end())
            return;
        records = std::move(found->second);
        m_Registrations.erase(found);
        for (EventNodeRegistration& record : records)
            if (record.listening && record.handler)
                record.handler->StopListening();
    }
    Logger::Instance().Info("Unregistered all plugin event nodes for flow");
}

void PluginEventScheduler::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_LiveMutex);
        m_LiveFlows.clear();
    }
    std::map<Flow*, std::vector<EventNodeRegistration>> registrations;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // With no host, registry or registrations there is nothing to undo. The destructor's call
        // after an explicit Shutdown ends here and leaves the process-wide handler as it is.
        if (!m_RunHost.load() && !m_Registry && m_Registrations.empty())
            return;
        for (auto& [flow, records] : m_Registrations)
        {
            for (EventNodeRegistration& record : records)
            {
                if (record.listening && record.handler)
                {
                    record.handler->StopListening();
                    record.listening = false;
                }
                record.handler.reset();
            }
        }
        // The flows move to the local map and are released at the end of the function, outside
        // m_Mutex.
        registrations = std::move(m_Registrations);
        m_Registrations.clear();
        m_Registry = nullptr;
        m_RunHost.store(nullptr);
        SetEventFiredHandler(nullptr);
    }
    Logger::Instance().Info("PluginEventScheduler shutdown complete");
}

void PluginEventScheduler::OnEventFired(Flow* flow, int nodeId, const std::string& output)
{
    // Loaded once, so the pointer tested is the one used below even if Shutdown stores null in
    // between.
    RunHost* host = m_RunHost.load();
    if (!flow || !host)
        return;
    // The raw pointer serves only as a lookup key and is not dereferenced. The shared copy keeps
    // the flow alive through the run, even if it is unregistered meanwhile.
    std::shared_ptr<Flow> live;
    {
        std::lock_guard<std::mutex> lock(m_LiveMutex);
        const auto found = m_LiveFlows.find(flow);
        if (found != m_LiveFlows.end())
            live = found->second;
    }
    if (!live)
    {
        Logger::Instance().Debug("Plugin event dropped: its flow is no longer open (nodeId=" + std::to_string(nodeId) +
                                 ")");
        return;
    }
    std::string flowName;
    {
        // The name is copied under the flow's own lock, which is released again before the run
        // starts.
        std::lock_guard<std::recursive_mutex> lock(live->lock.Mutex());
        flowName = live->name;
    }
    const std::string nodeText = std::to_string(nodeId);
    Logger::Instance().Info("Plugin event fired: flow=" + flowName + ", nodeId=" + nodeText + ", output=" + output);
    const RunOutcome outcome = host->Run(live, nodeId, "PluginEventScheduler");
    if (outcome.success)
    {
        Logger::Instance().Info("Plugin event execution succeeded for flow=" + flowName + ", nodeId=" + nodeText);
        return;
    }
    std::string line = "Plugin event execution FAILED for flow=" + flowName + ", nodeId=" + nodeText;
    if (!outcome.error.empty())
        line += " (" + outcome.error + ")";
    Logger::Instance().Error(line);
}
