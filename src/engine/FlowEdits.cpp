/*
 * Applies editor changes under the flow's lock, or keeps them in a queue until that lock is free.
 */
#include "engine/FlowEdits.h"

#include <mutex>

#include "engine/Flow.h"

bool FlowEdits::Submit(Flow& flow, Edit edit)
{
    // Queued even when the lock is free, so that edits already waiting run first.
    m_Pending.push_back(std::move(edit));
    return ApplyPending(flow);
}

bool FlowEdits::TryNow(Flow& flow, const Edit& edit)
{
    std::unique_lock<std::recursive_mutex> lock(flow.lock.Mutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    edit(flow);
    return true;
}

bool FlowEdits::ApplyPending(Flow& flow)
{
    if (m_Pending.empty())
        return true;
    std::unique_lock<std::recursive_mutex> lock(flow.lock.Mutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    while (!m_Pending.empty())
    {
        // Taken off first: an edit that submits another must not see itself again.
        Edit edit = std::move(m_Pending.front());
        m_Pending.pop_front();
        edit(flow);
    }
    return true;
}

void FlowEdits::Flush(Flow& flow)
{
    // The mutex is recursive, so the try_lock inside ApplyPending succeeds on this thread while it
    // is held here.
    std::lock_guard<std::recursive_mutex> lock(flow.lock.Mutex());
    ApplyPending(flow);
}
