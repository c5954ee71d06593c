#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "triggers/CronClock.h"

class Flow;
class RunHost;

// Runs flows on cron schedules: every registered CronEvent node gets a thread of its own that
// waits until the node's expression falls due, runs the flow from that node and waits again.
//
// All operations are called on the UI thread, never on an event thread. The lock guards the map
// and is held for the whole of each operation, joins included; event threads never take it.
// An event keeps its flow alive (the editor may drop the flow while a run uses it), but the editor
// removes a flow's events before it closes the flow: removal waits for a run in progress.
class CronScheduler
{
public:
    explicit CronScheduler(std::shared_ptr<CronClock> clock = std::make_shared<SystemCronClock>());
    ~CronScheduler();
    CronScheduler(const CronScheduler&) = delete;
    CronScheduler& operator=(const CronScheduler&) = delete;

    // Where events start their runs; registration needs it. The host outlives the scheduler's
    // events.
    void SetRunHost(RunHost* host);

    // False for an empty text or one the cron parser refuses.
    static bool IsValidExpression(const std::string& expression);

    // Registers one event and starts its thread; an event already registered for the same flow and
    // node is removed first. An invalid expression registers nothing. Outcomes are logged.
    void RegisterCronEvent(const std::shared_ptr<Flow>& flow, int32_t nodeId, const std::string& expression);
    // Registers every CronEvent node of the flow whose "CronExpression" is present and not empty.
    void RegisterFlowEvents(const std::shared_ptr<Flow>& flow);

    void UnregisterCronEvent(const Flow* flow, int32_t nodeId);
    // Removes every event of the flow, in ascending node id; a null flow does nothing.
    void UnregisterAllForFlow(const Flow* flow);
    // Stops and removes every event; safe to call again.
    void StopAll();

    // The number of registered events (whether or not their threads still run).
    size_t EventCount() const;

private:
    struct CronEventEntry
    {
        std::thread thread;
        std::atomic<bool> stop{false};
        RunHost* host = nullptr;
        std::shared_ptr<Flow> flow;
        int32_t nodeId = 0;
        std::string expression;
    };
    using EventKey = std::pair<const Flow*, int32_t>;

    void EventThreadMain(CronEventEntry& entry);
    void RemoveLocked(std::map<EventKey, std::unique_ptr<CronEventEntry>>::iterator it);
    void Join(CronEventEntry& entry);

    std::shared_ptr<CronClock> m_Clock;
    RunHost* m_RunHost = nullptr;
    // Re-entrant: registering an event that exists removes it while the lock is held.
    mutable std::recursive_mutex m_Mutex;
    std::map<EventKey, std::unique_ptr<CronEventEntry>> m_Events;
};
