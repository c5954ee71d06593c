#include "plugins/EventFiredHandler.h"

#include <mutex>
#include <utility>

namespace
{
std::mutex g_HandlerMutex;
EventFiredHandler g_Handler;
} // namespace

void SetEventFiredHandler(EventFiredHandler handler)
{
    std::lock_guard<std::mutex> lock(g_HandlerMutex);
    g_Handler = std::move(handler);
}

void NotifyEventFired(Flow* flow, int nodeId, const std::string& output)
{
    // A copy, so the handler runs without the lock (a run may take long) and may be replaced meanwhile.
    EventFiredHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_HandlerMutex);
        handler = g_Handler;
    }
    if (handler)
        handler(flow, nodeId, output);
}
