#pragma once

#include <cstdint>
#include <functional>

// A number for each Flow object that no later object takes (its address can be reused once the
// flow is freed), and word to whoever keeps state per flow object when that object goes.
class FlowInstanceTag
{
public:
    using ReleaseListener = std::function<void(uint64_t serial)>;

    FlowInstanceTag();
    // A copy is another flow object: it gets a number of its own.
    FlowInstanceTag(const FlowInstanceTag&);
    FlowInstanceTag& operator=(const FlowInstanceTag&) { return *this; }
    ~FlowInstanceTag();

    uint64_t Serial() const { return m_Serial; }

    // Listeners are called on the thread that destroys a flow, with its number, under a lock of
    // their own: removing one returns only once it can no longer be called.
    static uint64_t AddReleaseListener(ReleaseListener listener);
    static void RemoveReleaseListener(uint64_t listenerId);

private:
    uint64_t m_Serial;
};
