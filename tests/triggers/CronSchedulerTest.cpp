/*
 * Drives a cron scheduler through registering, running, replacing and removing timed events, and
 * checks the result by probe runs, log lines and the event count. Most tests use a clock that
 * stands still until the test moves it, so no real seconds need to pass; two use the wall clock. A
 * flow's event node leads to a Probe node that records its thread and times. The usual order is to
 * register, wait until the event threads sit in the clock, advance it, then wait for the runs.
 */
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TimeZoneScope.h"
#include "TriggerTestSupport.h"
#include "core/PathManager.h"
#include "support/LogCapture.h"
#include "support/engine/TestNodeTypes.h"
#include "triggers/CronExpression.h"
#include "triggers/CronScheduler.h"

namespace
{
// A clock the test moves by hand. Waiting threads are counted, so a test knows when every event
// waits for its next time.
class ManualCronClock : public CronClock
{
public:
    explicit ManualCronClock(std::time_t now) : m_Now(now) {}

    std::time_t Now() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Now;
    }
    // The mutex is held from the count going up until the wait lets go of it, so whoever sees the
    // new count knows this thread is already asleep or past its deadline. A deadline that has been
    // reached, or a stop already set, returns without sleeping.
    void WaitUntil(std::time_t deadline, const std::atomic<bool>& stop) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        ++m_Waiting;
        // Event threads and the test share one condition variable, so notify_all is needed:
        // notify_one could wake a thread whose condition has not changed.
        m_Changed.notify_all();
        m_Changed.wait(lock, [&] { return stop.load() || m_Now >= deadline; });
        --m_Waiting;
        m_Changed.notify_all();
    }
    void Wake() override
    {
        {
            // The stop flag changes outside this mutex. Taking the lock once means a waiting
            // thread has either yet to check the flag or is already asleep and gets the
            // notification; without it the wakeup could fall between the two and be lost.
            std::lock_guard<std::mutex> lock(m_Mutex);
        }
        m_Changed.notify_all();
    }

    // Wakes all waiting threads, and each checks its own deadline; those not yet due sleep on and
    // stay in the count.
    void Advance(std::time_t seconds)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Now += seconds;
        m_Changed.notify_all();
    }
    // Wants the exact count and returns false after 30 seconds. Just after Advance the old count
    // can still stand, because due threads have not woken yet, so wait for the expected runs first
    // and for the count second.
    bool WaitForWaiting(int count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_Waiting == count; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::time_t m_Now;
    int m_Waiting = 0;
};

class CronSchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Probe.Register(m_Harness.registry);
        m_Scheduler.SetRunHost(&m_Harness.runHost);
    }

    // Node 1 carries the expression as a property, which RegisterFlowEvents reads, while
    // RegisterCronEvent takes the expression as an argument. The probe map sets properties of the
    // Probe, such as Fail.
    std::shared_ptr<Flow> CronFlow(const std::string& expression, const std::map<std::string, std::string>& probe = {})
    {
        return MakeEventFlow(m_Harness, "scheduled", "CronEvent", probe, {{"CronExpression", expression}});
    }

    // Members are built in this order, so the zone is in force before the clock's start time is
    // read below.
    TimeZoneScope m_Zone{"UTC"};
    LogCapture m_Log;
    FlowHarness m_Harness;
    ProbeRecorder m_Probe;
    std::shared_ptr<ManualCronClock> m_Clock = std::make_shared<ManualCronClock>(ReadTime("2024-05-01 10:00:00", true));
    // Declared last, so it is destroyed first, while the clock, the probe and the run host it
    // points to still exist.
    CronScheduler m_Scheduler{m_Clock};
};

TEST_F(CronSchedulerTest, EachEventRunsOnAThreadOfItsOwnUntilRemoved)
{
    // Two CronEvent nodes: 1 leads to Probe 2, 3 to Probe 4. A third without an expression and an
    // MCPTriggered node are not scheduled.
    std::shared_ptr<Flow> flow = CronFlow("* * * * * *");
    flow->AddNode({3, "CronEvent", 0, 0, {{"CronExpression", "*/2 * * * * *"}}});
    flow->AddNode({4, "Probe", 0, 0, {}});
    flow->AddLink({2, 3, "exec_out_Trigger", 4, "exec_in_In"});
    flow->AddNode({5, "CronEvent", 0, 0, {{"CronExpression", ""}}});
    flow->AddNode({6, "MCPTriggered", 0, 0, {}});
    m_Scheduler.RegisterFlowEvents(flow);
    EXPECT_EQ(m_Scheduler.EventCount(), 2u);
    // Both threads must have worked out their next time from 10:00:00 before the clock moves; a
    // late one would start from 10:00:01 and miss that second.
    ASSERT_TRUE(m_Clock->WaitForWaiting(2));

    // 10:00:01: node 1 only; 10:00:02: both; 10:00:03: node 1 only.
    const size_t expectedRuns[] = {1, 3, 4};
    for (size_t runs : expectedRuns)
    {
        m_Clock->Advance(1);
        ASSERT_TRUE(m_Probe.WaitForRuns(runs));
        ASSERT_TRUE(m_Clock->WaitForWaiting(2));
    }
    std::set<std::thread::id> first, second;
    for (const ProbeRecorder::Run& run : m_Probe.Runs())
        (run.nodeId == 2 ? first : second).insert(run.thread);
    EXPECT_EQ(m_Probe.Runs().size(), 4u);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_NE(*first.begin(), *second.begin());
    EXPECT_FALSE(first.count(std::this_thread::get_id()));

    m_Scheduler.UnregisterAllForFlow(flow.get());
    EXPECT_EQ(m_Scheduler.EventCount(), 0u);
    const std::string log = m_Log.Text();
    const size_t one = log.find("CronScheduler: Unregistered CronEvent for node 1");
    const size_t three = log.find("CronScheduler: Unregistered CronEvent for node 3");
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(three, std::string::npos);
    // Node 1 is logged before node 3, so removal follows the order of the nodes.
    EXPECT_LT(one, three);
}

TEST_F(CronSchedulerTest, AFailingRunKeepsItsSchedule)
{
    std::shared_ptr<Flow> flow = CronFlow("* * * * * *", {{"Fail", "boom"}});
    m_Scheduler.RegisterCronEvent(flow, 1, "* * * * * *");
    for (size_t runs = 1; runs <= 3; ++runs)
    {
        ASSERT_TRUE(m_Clock->WaitForWaiting(1));
        m_Clock->Advance(1);
        ASSERT_TRUE(m_Probe.WaitForRuns(runs));
    }
    // The probe counts a run before its failure is logged. Once the thread is back in its wait,
    // the third run is over and its log line is written.
    ASSERT_TRUE(m_Clock->WaitForWaiting(1));
    EXPECT_EQ(m_Log.Count("CronScheduler: Flow execution failed for node 1: Probe: boom"), 3u);
}

// The clock never reaches the next time: only the stop can end the wait.
TEST_F(CronSchedulerTest, RemovingAnEventEndsItsWaitAtOnce)
{
    // The fields start with seconds, so this means midnight on 1 January. From May 2024 the next
    // time is 2025-01-01 00:00:00.
    std::shared_ptr<Flow> flow = CronFlow("0 0 0 1 1 *");
    m_Scheduler.RegisterCronEvent(flow, 1, "0 0 0 1 1 *");
    ASSERT_TRUE(m_Clock->WaitForWaiting(1));
    m_Scheduler.UnregisterCronEvent(flow.get(), 1);
    EXPECT_EQ(m_Scheduler.EventCount(), 0u);

    m_Scheduler.RegisterFlowEvents(flow);
    ASSERT_TRUE(m_Clock->WaitForWaiting(1));
    m_Scheduler.StopAll();
    EXPECT_EQ(m_Scheduler.EventCount(), 0u);
    // Cleared so that the line counted below comes from the second StopAll, which logs it even
    // with no event left.
    m_Log.Clear();
    m_Scheduler.StopAll();
    EXPECT_EQ(m_Log.Count("CronScheduler: Stopped all cron events"), 1u);
    EXPECT_TRUE(m_Probe.Runs().empty());
}

TEST_F(CronSchedulerTest, RegistrationRefusesWhatCannotRun)
{
    std::shared_ptr<Flow> flow = CronFlow("* * * * * *");
    // Has a clock but no run host, which is the missing dependency of the first case.
    CronScheduler withoutContext(m_Clock);
    struct Case
    {
        CronScheduler* scheduler;
        std::shared_ptr<Flow> flow;
        std::string expression;
        std::string logged;
    };
    // The last two cases are near misses: five fields where six are needed, and hour 24 where
    // hours end at 23.
    const Case cases[] = {
        {&withoutContext, flow, "* * * * * *", "CronScheduler: Cannot register cron event - missing dependencies"},
        {&m_Scheduler, nullptr, "* * * * * *", "CronScheduler: Cannot register cron event - missing dependencies"},
        {&m_Scheduler, flow, "", "CronScheduler: Invalid cron expression: "},
        {&m_Scheduler, flow, "* * * * *", "CronScheduler: Invalid cron expression: * * * * *"},
        {&m_Scheduler, flow, "0 0 24 * * *", "CronScheduler: Invalid cron expression: 0 0 24 * * *"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.logged);
        // Some cases expect the same text, or text that begins another case's line, so a line left
        // from an earlier case could pass for this one.
        m_Log.Clear();
        c.scheduler->RegisterCronEvent(c.flow, 1, c.expression);
        EXPECT_EQ(c.scheduler->EventCount(), 0u);
        EXPECT_NE(m_Log.Text().find(c.logged), std::string::npos);
    }
}

TEST_F(CronSchedulerTest, RegisteringAnEventAgainReplacesIt)
{
    std::shared_ptr<Flow> flow = CronFlow("0 0 0 1 1 *");
    m_Scheduler.RegisterCronEvent(flow, 1, "0 0 0 1 1 *");
    m_Scheduler.RegisterCronEvent(flow, 1, "* * * * * *");
    EXPECT_EQ(m_Log.Count("CronScheduler: CronEvent already registered for flow/node 1, unregistering first"), 1u);
    EXPECT_EQ(m_Scheduler.EventCount(), 1u);
    ASSERT_TRUE(m_Clock->WaitForWaiting(1));
    m_Clock->Advance(1);
    // At 10:00:01 the first expression is still months from due, so a run can only come from the
    // second.
    ASSERT_TRUE(m_Probe.WaitForRuns(1)); // the new expression is the one that runs
}

TEST_F(CronSchedulerTest, AnExpressionWithoutANextTimeEndsItsThread)
{
    // 30 February parses but never comes, so the search for a next time finds none.
    std::shared_ptr<Flow> flow = CronFlow("0 0 0 30 2 *");
    m_Scheduler.RegisterFlowEvents(flow);
    // There is no run to wait for here, so the log is polled, for at most 6000 x 10 ms = 60
    // seconds.
    for (int i = 0; i < 6000 && m_Log.Count("CronScheduler: Invalid next execution time for node 1") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_Log.Count("CronScheduler: Invalid next execution time for node 1"), 1u);
    EXPECT_EQ(m_Scheduler.EventCount(), 1u); // silent until the flow is opened again
    m_Scheduler.UnregisterAllForFlow(flow.get());
    EXPECT_EQ(m_Scheduler.EventCount(), 0u);
}

// An event keeps its flow alive: the editor may let go of it while the schedule still runs.
TEST_F(CronSchedulerTest, RunsOnTheSystemClockOutliveTheEditorsReference)
{
    CronScheduler scheduler; // the wall clock
    scheduler.SetRunHost(&m_Harness.runHost);
    std::shared_ptr<Flow> flow = CronFlow("* * * * * *");
    // Removal looks events up by the flow's address, which stays valid after the reset because the
    // event owns the flow.
    const Flow* key = flow.get();
    scheduler.RegisterFlowEvents(flow);
    flow.reset();
    EXPECT_TRUE(m_Probe.WaitForRuns(2));
    scheduler.UnregisterAllForFlow(key);
    EXPECT_EQ(scheduler.EventCount(), 0u);
}

// On the wall clock, a run that ends within its own second (or within the clock's few milliseconds
// of lag) does not run that second again, and a run that lasts past the next second skips it.
TEST_F(CronSchedulerTest, OnTheSystemClockEachOccurrenceRunsOnce)
{
    struct Case
    {
        const char* sleepMs;
        std::chrono::milliseconds watched;
        size_t period; // seconds from one run to the next
    };
    // A run of 1200 ms that starts at second 0 ends at 1.2, after second 1 has gone by, so the
    // next starts at second 2: a period of 2.
    const Case cases[] = {{"0", std::chrono::milliseconds(3500), 1}, {"1200", std::chrono::milliseconds(5500), 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("a run of ") + c.sleepMs + " ms");
        ProbeRecorder probe;
        FlowHarness harness;
        probe.Register(harness.registry);
        CronScheduler scheduler;
        scheduler.SetRunHost(&harness.runHost);
        std::shared_ptr<Flow> flow = MakeEventFlow(harness, "scheduled", "CronEvent", {{"SleepMs", c.sleepMs}},
                                                   {{"CronExpression", "* * * * * *"}});
        flow->directory.clear(); // no record to write: the short run takes well under a millisecond
        const auto begun = std::chrono::steady_clock::now();
        scheduler.RegisterFlowEvents(flow);
        std::this_thread::sleep_for(c.watched);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begun);
        scheduler.UnregisterAllForFlow(flow.get());

        // Whole seconds that fell due while watched, and one more for where the window fell.
        const std::vector<ProbeRecorder::Run> runs = probe.Runs();
        // Uses the time really elapsed, so a slow machine raises the limit too. For 3.5 s the
        // limit is 3 / 1 + 2 = 5 runs, for 5.5 s it is 5 / 2 + 2 = 4.
        EXPECT_LE(runs.size(), static_cast<size_t>(seconds.count()) / c.period + 2);
        EXPECT_GE(runs.size(), 1u);
        for (size_t i = 1; i < runs.size(); ++i)
            EXPECT_GE(runs[i].start, runs[i - 1].end) << "run " << i << " began while the one before it ran";
    }
}

// A run may remove its own event; the event's thread goes on reading its entry until the run ends.
TEST_F(CronSchedulerTest, ARunMayRemoveItsOwnEvent)
{
    auto flow = std::make_shared<Flow>();
    flow->name = "self";
    flow->directory = (std::filesystem::path(m_Harness.FlowsDirectory()) / "self").string();
    std::filesystem::create_directories(flow->directory);
    flow->AddNode({1, "CronEvent", 0, 0, {{"CronExpression", "* * * * * *"}}});
    flow->AddNode({2, "RemoveOwnEvent", 0, 0, {}});
    flow->AddNode({3, "Probe", 0, 0, {}});
    flow->AddLink({1, 1, "exec_out_Trigger", 2, "exec_in_In"});
    flow->AddLink({2, 2, "exec_out_Out", 3, "exec_in_In"});
    const Flow* key = flow.get();
    RegisterLambdaNodeType(m_Harness.registry,
                           {.type = "RemoveOwnEvent",
                            .name = "RemoveOwnEvent",
                            .category = "Test",
                            .executionInputs = {kExecIn},
                            .executionOutputs = {kExecOut},
                            .color = {1, 2, 3}},
                           [&](const NodeExecutionContext&) {
                               // This runs on the event's own thread, so the removal must not wait
                               // for that thread to end: it would wait for itself.
                               m_Scheduler.UnregisterCronEvent(key, 1);
                               return true;
                           });

    m_Scheduler.RegisterFlowEvents(flow);
    ASSERT_TRUE(m_Clock->WaitForWaiting(1));
    m_Clock->Advance(1);
    ASSERT_TRUE(m_Probe.WaitForRuns(1)); // the run goes on after the removal
    EXPECT_EQ(m_Scheduler.EventCount(), 0u);
    // The thread lets go of the flow when it has ended.
    for (int i = 0; i < 6000 && flow.use_count() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Only the test's own reference is left. The removal did not wait for the thread, hence the
    // polling before this check.
    EXPECT_EQ(flow.use_count(), 1);
    // 10:00:02 would be the next time of the removed event; the short sleep gives a wrong run the
    // chance to show up.
    m_Clock->Advance(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_Probe.Runs().size(), 1u);
}

// In a zone that counts leap seconds, 23:59:60 is no cron time: the schedule passes over it.
TEST_F(CronSchedulerTest, ALeapSecondIsPassedOver)
{
    TimeZoneScope zone("right/UTC");
    const std::time_t leap = 1483228826; // 2016-12-31 23:59:60 in right/UTC
    std::tm local{};
    ASSERT_TRUE(localtime_r(&leap, &local));
    // Without leap seconds the same number reads 2017-01-01 00:00:26, so the second would be 26
    // and the rest of the test would prove nothing.
    ASSERT_EQ(local.tm_sec, 60) << "the zone does not count leap seconds";
    EXPECT_EQ(cron::next_occurrence(cron::parse_expression("* * * * * *"), leap - 1), leap + 1);

    auto clock = std::make_shared<ManualCronClock>(leap - 2);
    CronScheduler scheduler(clock);
    scheduler.SetRunHost(&m_Harness.runHost);
    std::shared_ptr<Flow> flow = CronFlow("* * * * * *");
    scheduler.RegisterFlowEvents(flow);
    // The clock goes from 23:59:58 to :59 (run 1), to :60 (still 1), to 00:00:00 (run 2) and to
    // 00:00:01 (run 3).
    for (size_t runs : {1, 1, 2, 3})
    {
        ASSERT_TRUE(clock->WaitForWaiting(1));
        clock->Advance(1);
        ASSERT_TRUE(m_Probe.WaitForRuns(runs));
    }
    // A thread back in its wait has got past the leap second and would have run by now if it were
    // going to run a fourth time.
    ASSERT_TRUE(clock->WaitForWaiting(1));
    EXPECT_EQ(m_Probe.Runs().size(), 3u);
    EXPECT_EQ(m_Log.Count("CronScheduler: Exception in cron thread"), 0u);
    scheduler.StopAll();
}
} // namespace
