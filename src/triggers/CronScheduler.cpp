/*
 * Gives each registered event a thread that loops through searching for the next due second,
 * waiting on the clock and running the flow. The map belongs to the calling side and is guarded by
 * m_Mutex; a thread sees only its own entry, and the entry's stop flag is the one signal sent to
 * it. Removal therefore follows a fixed order: set the flag, wake the clock, join, erase. Errors
 * inside one round are logged and the loop goes on, while those that leave RunSchedule end that
 * thread alone.
 */
#include "triggers/CronScheduler.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/RunHost.h"
#include "triggers/CronExpression.h"

CronScheduler::CronScheduler(std::shared_ptr<CronClock> clock) : m_Clock(std::move(clock)) {}

CronScheduler::~CronScheduler() { StopAll(); }

void CronScheduler::SetRunHost(RunHost* host)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Entries copy this pointer when they are registered, so a new host reaches only events
    // registered afterwards.
    m_RunHost = host;
}

bool CronScheduler::IsValidExpression(const std::string& expression)
{
    if (expression.empty())
        return false;
    try
    {
        // The parsed result is dropped; the event's thread parses the text again for itself.
        cron::parse_expression(expression);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void CronScheduler::RegisterCronEvent(const std::shared_ptr<Flow>& flow, int32_t nodeId, const std::string& expression)
{
    Logger& logger = Logger::Instance();
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!flow || !m_RunHost)
    {
        logger.Error("CronScheduler: Cannot register cron event - missing dependencies");
        return;
    }
    if (!IsValidExpression(expression))
    {
        logger.Error("CronScheduler: Invalid cron expression: " + expression);
        return;
    }

    // The flow's address can serve as a key because the entry shares ownership of the flow: no
    // other flow can take that address while the event is in the map.
    const EventKey key(flow.get(), nodeId);
    if (auto existing = m_Events.find(key); existing != m_Events.end())
    {
        logger.Warn("CronScheduler: CronEvent already registered for flow/node " + std::to_string(nodeId) +
                    ", unregistering first");
        RemoveLocked(existing);
    }

    auto entry = std::make_shared<CronEventEntry>();
    entry->clock = m_Clock;
    entry->host = m_RunHost;
    entry->flow = flow;
    entry->nodeId = nodeId;
    entry->expression = expression;
    // Everything the thread reads is in place before it starts; it never touches the map.
    entry->thread = std::thread(&CronScheduler::EventThreadMain, entry);
    m_Events.emplace(key, std::move(entry));
    logger.Info("CronScheduler: Registered CronEvent for node " + std::to_string(nodeId) +
                " with expression: " + expression);
}

void CronScheduler::RegisterFlowEvents(const std::shared_ptr<Flow>& flow)
{
    if (!flow)
        return;
    // A run from another thread may be writing the flow's node properties.
    std::vector<std::pair<int32_t, std::string>> events;
    {
        std::lock_guard<std::recursive_mutex> flowLock(flow->lock.Mutex());
        for (const FlowNode& node : flow->nodes)
        {
            if (node.type != "CronEvent")
                continue;
            auto expression = node.properties.find("CronExpression");
            if (expression != node.properties.end() && !expression->second.empty())
                events.emplace_back(node.id, expression->second);
        }
    }
    // Registered after the flow's lock is released: replacing an event joins its old thread, which
    // may be in a run that needs that same lock.
    for (const auto& [nodeId, expression] : events)
        RegisterCronEvent(flow, nodeId, expression);
}

void CronScheduler::UnregisterCronEvent(const Flow* flow, int32_t nodeId)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto it = m_Events.find(EventKey(flow, nodeId));
    if (it != m_Events.end())
        RemoveLocked(it);
}

void CronScheduler::UnregisterAllForFlow(const Flow* flow)
{
    if (!flow)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Keys sort by flow and then by node id, so the smallest possible id lands on the flow's first
    // event and the rest follow it.
    auto it = m_Events.lower_bound(EventKey(flow, std::numeric_limits<int32_t>::min()));
    // The iterator steps on before RemoveLocked erases the element it was at; erasing from a map
    // leaves the other iterators valid.
    while (it != m_Events.end() && it->first.first == flow)
        RemoveLocked(it++);
}

void CronScheduler::StopAll()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // All flags are set before the first join, so the threads wind down side by side and the wait
    // is about as long as the longest run, not the sum of them.
    for (auto& [key, entry] : m_Events)
        entry->stop.store(true);
    m_Clock->Wake();
    for (auto& [key, entry] : m_Events)
        Join(*entry);
    m_Events.clear();
    Logger::Instance().Info("CronScheduler: Stopped all cron events");
}

size_t CronScheduler::EventCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Events.size();
}

void CronScheduler::RemoveLocked(EventMap::iterator it)
{
    // This reference keeps the entry alive through the erase below, even if its thread has already
    // ended and dropped its own.
    const std::shared_ptr<CronEventEntry> entry = it->second;
    // The flag has to be set before Wake, which only makes waiters look at their flags again. The
    // join comes last because it blocks until the thread has left its loop.
    entry->stop.store(true);
    m_Clock->Wake();
    Join(*entry);
    const int32_t nodeId = entry->nodeId;
    m_Events.erase(it);
    Logger::Instance().Info("CronScheduler: Unregistered CronEvent for node " + std::to_string(nodeId));
}

void CronScheduler::Join(CronEventEntry& entry)
{
    if (!entry.thread.joinable())
        return;
    // A thread cannot join itself; an event removed from its own run ends when the run does, and
    // its thread keeps the entry alive until then.
    if (entry.thread.get_id() == std::this_thread::get_id())
        entry.thread.detach();
    else
        entry.thread.join();
}

void CronScheduler::EventThreadMain(std::shared_ptr<CronEventEntry> entry)
{
    Logger& logger = Logger::Instance();
    // An exception that escaped a thread's main function would terminate the whole process.
    try
    {
        RunSchedule(*entry);
    }
    catch (const cron::bad_cronexpr& e)
    {
        logger.Error(std::string("CronScheduler: Invalid cron expression in thread: ") + e.what());
    }
    catch (const std::exception& e)
    {
        logger.Error(std::string("CronScheduler: Exception in cron thread: ") + e.what());
    }
    catch (...)
    {
        logger.Error("CronScheduler: Unknown exception in cron thread");
    }
}

void CronScheduler::RunSchedule(CronEventEntry& entry)
{
    Logger& logger = Logger::Instance();
    const std::string node = std::to_string(entry.nodeId);
    if (!entry.host)
        return;
    CronClock& clock = *entry.clock;
    const cron::cron_expression expression = cron::parse_expression(entry.expression);
    // The last second fired: never fired again, even when a run ends within it or the clock is
    // set back.
    std::time_t lastFired = std::numeric_limits<std::time_t>::min();
    while (!entry.stop.load())
    {
        // With second 100 just fired, a clock still at 100 or set back to 40 gives 100 either way,
        // so the search begins at 101.
        const std::time_t from = std::max(clock.Now(), lastFired);
        std::time_t next = -1;
        try
        {
            next = cron::next_occurrence(expression, from);
        }
        catch (const std::exception& e)
        {
            logger.Error("CronScheduler: Cannot find the next execution time for node " + node + ": " + e.what());
            // Waiting a second before the retry keeps a search that goes on failing from spinning
            // and flooding the log.
            clock.WaitUntil(from + 1, entry.stop);
            continue;
        }
        if (next == -1)
        {
            logger.Error("CronScheduler: Invalid next execution time for node " + node);
            return;
        }
        clock.WaitUntil(next, entry.stop);
        // WaitUntil returns for a stop as well as for the deadline; without this test, removing an
        // event would fire it.
        if (entry.stop.load())
            return;
        // Recorded before the run, so a run that throws does not repeat the same second.
        lastFired = next;
        logger.Info("CronScheduler: Triggering flow execution for node " + node);
        try
        {
            // The run takes place on this thread. With a schedule of every second, a run from
            // second 10 that ends in second 13 is followed by second 14.
            const RunOutcome outcome = entry.host->Run(entry.flow, entry.nodeId, "");
            if (!outcome.success)
                logger.Error("CronScheduler: Flow execution failed for node " + node + ": " + outcome.error);
        }
        catch (const std::exception& e)
        {
            logger.Error(std::string("CronScheduler: Exception in cron thread: ") + e.what());
        }
        catch (...)
        {
            logger.Error("CronScheduler: Unknown exception in cron thread");
        }
    }
}
