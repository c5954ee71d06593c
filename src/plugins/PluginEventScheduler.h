#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plugins/EventFiredHandler.h"

class Flow;
class RunHost;
class NodeRegistry;
class PluginNodeType;

// Turns the firing of a plugin event node into a run of its flow, started at the event node on
// the thread that fired. Only the flow open in the editor is registered. Registration, listening
// and unregistering run on the UI thread; firings arrive on any thread and take only the short
// lock that tells whether the flow is still registered, so a firing that comes late (after the
// flow was closed) is dropped instead of reaching a flow that no longer exists.
class PluginEventScheduler
{
public:
    PluginEventScheduler() = default;
    ~PluginEventScheduler();
    PluginEventScheduler(const PluginEventScheduler&) = delete;
    PluginEventScheduler& operator=(const PluginEventScheduler&) = delete;

    // Fired runs start through the run host, like those of every other trigger; the registry
    // tells plugin event node types apart.
    void Initialize(RunHost* host, NodeRegistry* registry);
    bool IsPluginEventNode(const std::string& typeId) const;
    // The scheduler shares ownership of the flow until it is unregistered.
    void RegisterEventNode(const std::shared_ptr<Flow>& flow, int nodeId, const std::string& typeId);
    void StartListening(Flow* flow);
    void UnregisterFlow(Flow* flow);
    void Shutdown();

    void OnEventFired(Flow* flow, int nodeId, const std::string& output);

    // The process-wide handler (EventFiredHandler.h), under the scheduler's name.
    static void SetEventFiredHandler(EventFiredHandler handler) { ::SetEventFiredHandler(std::move(handler)); }
    static void NotifyEventFired(Flow* flow, int nodeId, const std::string& output)
    {
        ::NotifyEventFired(flow, nodeId, output);
    }

private:
    struct EventNodeRegistration
    {
        int nodeId = 0;
        std::string typeId;
        std::shared_ptr<Flow> flow;
        std::shared_ptr<PluginNodeType> handler;
        bool listening = false;
    };

    std::shared_ptr<PluginNodeType> FindEventHandler(const std::string& typeId) const;

    std::atomic<RunHost*> m_RunHost{nullptr};
    NodeRegistry* m_Registry = nullptr;
    std::map<Flow*, std::vector<EventNodeRegistration>> m_Registrations;
    std::mutex m_Mutex;
    // The flows a firing may run, by address; taken briefly by firing threads, never held while
    // calling a plugin (a plugin's stop_listening may wait for a thread that is firing).
    std::map<const Flow*, std::shared_ptr<Flow>> m_LiveFlows;
    mutable std::mutex m_LiveMutex;
};
