/*
 * Hands out process-wide serial numbers from an atomic counter and tells registered listeners when
 * an object holding one is destroyed. Listeners sit in one map behind a mutex. An atomic flag lets
 * destruction skip both while nobody is registered.
 */
#include "engine/FlowInstanceTag.h"

#include <atomic>
#include <map>
#include <mutex>

namespace
{
std::atomic<uint64_t> g_NextSerial{1};
std::atomic<bool> g_AnyListener{false};

struct Listeners
{
    std::mutex mutex;
    std::map<uint64_t, FlowInstanceTag::ReleaseListener> byId;
    uint64_t nextId = 1;
};

Listeners& TheListeners()
{
    static Listeners* listeners = new Listeners(); // outlives every flow destroyed at exit
    return *listeners;
}
} // namespace

FlowInstanceTag::FlowInstanceTag() : m_Serial(g_NextSerial.fetch_add(1)) {}

FlowInstanceTag::FlowInstanceTag(const FlowInstanceTag&) : m_Serial(g_NextSerial.fetch_add(1)) {}

FlowInstanceTag::~FlowInstanceTag()
{
    if (!g_AnyListener.load())
        return;
    Listeners& listeners = TheListeners();
    std::lock_guard<std::mutex> lock(listeners.mutex);
    // The mutex is not recursive and stays held during these calls, so a listener must not add or
    // remove listeners or destroy another tagged object.
    for (auto& [id, listener] : listeners.byId)
        listener(m_Serial);
}

uint64_t FlowInstanceTag::AddReleaseListener(ReleaseListener listener)
{
    Listeners& listeners = TheListeners();
    std::lock_guard<std::mutex> lock(listeners.mutex);
    const uint64_t id = listeners.nextId++;
    listeners.byId[id] = std::move(listener);
    g_AnyListener.store(true);
    return id;
}

void FlowInstanceTag::RemoveReleaseListener(uint64_t listenerId)
{
    Listeners& listeners = TheListeners();
    std::lock_guard<std::mutex> lock(listeners.mutex);
    listeners.byId.erase(listenerId);
    // With two listeners registered, removing one leaves the flag true.
    g_AnyListener.store(!listeners.byId.empty());
}
