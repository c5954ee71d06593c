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
// Operations are called on the UI thread. The lock guards the map and is held for the whole of
// each operation, joins included; event threads never take it. An event keeps its flow alive (the
// editor may drop the flow while a run uses it), but the editor removes a flow's events before it
// closes the flow: removal waits for a run in progress. A run may remove its own event: the thread
// then cannot be joined, so it is let go and ends after that run; it shares ownership of all it
// reads, so nothing is freed under it.
//
// Each occurrence runs at most once: the search for the next one starts from the later of the
// current second and the last second fired, both on the clock the wait follows. Occurrences that
// fall due during a run are skipped. A failed search or a run that throws is logged and the next
// occurrence is sought; only an expression without a next time ends its event's thread.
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
        std::shared_ptr<CronClock> clock;
        RunHost* host = nullptr;
        std::shared_ptr<Flow> flow;
        int32_t nodeId = 0;
        std::string expression;
    };
    using EventKey = std::pair<const Flow*, int32_t>;

    using EventMap = std::map<EventKey, std::shared_ptr<CronEventEntry>>;

    // The thread holds its own reference: the entry outlives its removal from the map.
    static void EventThreadMain(std::shared_ptr<CronEventEntry> entry);
    static void RunSchedule(CronEventEntry& entry);
    void RemoveLocked(EventMap::iterator it);
    void Join(CronEventEntry& entry);

    std::shared_ptr<CronClock> m_Clock;
    RunHost* m_RunHost = nullptr;
    // Re-entrant: registering an event that exists removes it while the lock is held.
    mutable std::recursive_mutex m_Mutex;
    EventMap m_Events;
};
