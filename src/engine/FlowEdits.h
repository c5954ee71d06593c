#pragma once

#include <cstddef>
#include <deque>
#include <functional>

class Flow;

// The one path by which the editor changes a flow that runs on other threads may be using. A run
// holds the flow's lock (FlowLock) from its start to its saved history; an edit takes that lock
// without waiting. When a run holds it, the edit is queued and applied, in order, once the run lets
// go (the owner calls ApplyPending every frame), so the frame never stalls on a run and a run never
// sees links or nodes change under it. Used on one thread (the UI thread).
class FlowEdits
{
public:
    using Edit = std::function<void(Flow&)>;

    // Applies the edit now when the flow's lock is free and nothing is queued before it, else
    // queues it. True when it was applied now.
    bool Submit(Flow& flow, Edit edit);
    // Applies the edit now when the lock is free; false, changing nothing, when a run holds it. For
    // edits the caller repeats until they take (the canvas writing node positions every frame).
    bool TryNow(Flow& flow, const Edit& edit);
    // Applies the queued edits when the lock is free; true when none is left.
    bool ApplyPending(Flow& flow);
    // Waits for the lock and applies the queued edits: before the flow is saved or let go.
    void Flush(Flow& flow);
    // Drops the queued edits (their flow is gone).
    void Clear() { m_Pending.clear(); }
    size_t Pending() const { return m_Pending.size(); }

private:
    std::deque<Edit> m_Pending;
};
