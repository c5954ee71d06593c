/*
 * Exercises the job queue and the timers that HostServicesImpl offers plugins through its function
 * table. Jobs run on a worker while the test thread submits, so they write to a mutex-guarded log
 * that the test waits on before it compares the order of events. An atomic flag can hold a job
 * inside its function, which gives the test time to arrange the queue behind it. Timer callbacks
 * are driven by explicit ticks, and the timer tests replace the clock with a local variable to
 * step time exactly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plugins/CurrentPluginContext.h"
#include "plugins/HostServicesImpl.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

class HostJobs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.Initialize((dir / "cache").string(), (dir / "flows").string(), (dir / "plugins").string());
    }

    // Declaration order matters: table is bound from host, so host must be built first, and
    // destruction runs in reverse, so the directory outlives the host.
    TempDir dir;
    HostServicesImpl host;
    const HostServices& table = *host.GetServices();
};

namespace
{
// What the jobs of one test record; jobs get a pointer to it as their user data.
struct JobLog
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    // Both counters are guarded by mutex; maxRunning keeps the peak and stays at 1 as long as no
    // two jobs overlap.
    int running = 0;
    int maxRunning = 0;
    // True lets jobs pass straight through; a test sets it to false before submitting to hold the
    // worker. It is atomic because RunJob polls it without the mutex.
    std::atomic<bool> release{true};

    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }
    // Returns true once at least count events exist, including those added before the call, since
    // the predicate is checked first. The 60 second limit turns a stuck worker into a failed test
    // instead of a hang.
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return events.size() >= count; });
    }
};

// Passed to the host as a raw pointer, so a Job and its log must live until the host has finished
// with them.
struct Job
{
    JobLog* log;
    std::string name;
    bool fail = false;
};

// Counts itself as running before it waits for release, so a test can tell that the worker has
// picked the job up. A failing job throws before the log entry and therefore leaves no "ran"
// event.
void RunJob(void* data)
{
    auto* job = static_cast<Job*>(data);
    {
        std::lock_guard<std::mutex> lock(job->log->mutex);
        // The increment comes first so that the peak includes this job: a second job entering
        // while one is running would record 2.
        job->log->maxRunning = std::max(job->log->maxRunning, ++job->log->running);
    }
    while (!job->log->release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard<std::mutex> lock(job->log->mutex);
        --job->log->running;
    }
    if (job->fail)
        throw std::runtime_error("job failed");
    job->log->Add("ran " + job->name);
}

void JobDone(void* data, bool success)
{
    auto* job = static_cast<Job*>(data);
    job->log->Add("done " + job->name + (success ? " ok" : " failed"));
}

} // namespace

TEST_F(HostJobs, RunOneAtATimeInSubmissionOrderWithIdsFromOne)
{
    JobLog log;
    log.release = false;
    Job a{&log, "A"}, b{&log, "B"}, c{&log, "C"};
    EXPECT_EQ(table.submit_job(RunJob, &a, JobDone), 1u);
    EXPECT_EQ(table.submit_job(RunJob, &b, JobDone), 2u);
    EXPECT_EQ(table.submit_job(RunJob, &c, nullptr), 3u);
    EXPECT_FALSE(table.is_job_done(3)) << "queued";
    log.release = true;
    // Five events: A and B give "ran" and "done" each, while C has no completion callback and
    // gives only "ran".
    ASSERT_TRUE(log.WaitFor(5));
    EXPECT_EQ(log.events, (std::vector<std::string>{"ran A", "done A ok", "ran B", "done B ok", "ran C"}));
    EXPECT_EQ(log.maxRunning, 1);
    EXPECT_EQ(table.add_timer(5, nullptr, nullptr), 1u) << "timer ids count on their own";
}

TEST_F(HostJobs, NullFunctionAndUnknownIds)
{
    // Id 0 means that nothing was queued, which fits with real ids starting at 1.
    EXPECT_EQ(table.submit_job(nullptr, nullptr, nullptr), 0u);
    EXPECT_TRUE(table.is_job_done(0));
    EXPECT_TRUE(table.is_job_done(999));
    table.cancel_job(999); // nothing to cancel
}

TEST_F(HostJobs, CancelSkipsAQueuedJobButNotARunningOne)
{
    JobLog log;
    log.release = false;
    Job running{&log, "running"}, queued{&log, "queued"}, last{&log, "last"};
    const uint64_t runningId = table.submit_job(RunJob, &running, JobDone);
    const uint64_t queuedId = table.submit_job(RunJob, &queued, JobDone);
    table.submit_job(RunJob, &last, JobDone);
    // Wait until the worker is inside the first job; otherwise the cancel below could reach it
    // while it is still queued. The lock is dropped on each pass so that the worker can take it to
    // raise the counter.
    while (true)
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        if (log.running == 1)
            break;
    }
    table.cancel_job(runningId);
    table.cancel_job(queuedId);
    log.release = true;
    // Four events are two for each of the two jobs that run; the cancelled one adds neither "ran"
    // nor "done".
    ASSERT_TRUE(log.WaitFor(4));
    EXPECT_EQ(log.events, (std::vector<std::string>{"ran running", "done running ok", "ran last", "done last ok"}));
    EXPECT_TRUE(table.is_job_done(runningId));
    EXPECT_FALSE(table.is_job_done(queuedId)) << "a skipped job never counts as done";
}

TEST_F(HostJobs, AThrowingJobEndsDoneWithoutSuccessAndTheWorkerGoesOn)
{
    LogCapture capture;
    JobLog log;
    Job failing{&log, "F", true}, next{&log, "N"};
    const uint64_t id = table.submit_job(RunJob, &failing, JobDone);
    table.submit_job(RunJob, &next, JobDone);
    // Three events, not four, because the failing job reports only through its completion
    // callback.
    ASSERT_TRUE(log.WaitFor(3));
    EXPECT_EQ(log.events, (std::vector<std::string>{"done F failed", "ran N", "done N ok"}));
    EXPECT_TRUE(table.is_job_done(id));
    EXPECT_NE(capture.Text().find("[Plugin] Job threw exception"), std::string::npos);
}

TEST_F(HostJobs, ShutdownDropsQueuedJobs)
{
    JobLog log;
    log.release = false;
    Job first{&log, "first"}, dropped{&log, "dropped"};
    table.submit_job(RunJob, &first, JobDone);
    const uint64_t droppedId = table.submit_job(RunJob, &dropped, JobDone);
    while (true)
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        if (log.running == 1)
            break;
    }
    // Shutdown waits for the running job, so the release has to come from another thread.
    // Releasing before the call could let the worker start the queued job before it is dropped.
    std::thread releaser([&] {
        // Time for Shutdown to drop the queued job; on a loaded machine it may need more.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        log.release = true;
    });
    host.Shutdown();
    releaser.join();
    // Read without WaitFor or the lock: the check relies on Shutdown having let the first job and
    // its callback finish.
    EXPECT_EQ(log.events, (std::vector<std::string>{"ran first", "done first ok"}));
    EXPECT_TRUE(table.is_job_done(droppedId)) << "forgotten ids read as done";
}

TEST_F(HostJobs, DroppingAPluginsWorkRemovesItsQueuedJobsAndTimers)
{
    JobLog log;
    log.release = false;
    Job blocker{&log, "blocker"}, theirs{&log, "theirs"};
    table.submit_job(RunJob, &blocker, nullptr);
    {
        // The scope makes "leaving" the current plugin, so the job and the timer are filed under
        // that name; the blocker was submitted outside it and must survive the drop.
        PluginCallScope scope("leaving");
        table.submit_job(RunJob, &theirs, nullptr);
        table.add_timer(
            0, [](void* data) { static_cast<JobLog*>(data)->Add("timer"); }, &log);
    }
    // The blocker is held and jobs run one at a time, so the plugin's job is still waiting in the
    // queue here.
    host.DropPluginWork("leaving");
    log.release = true;
    ASSERT_TRUE(log.WaitFor(1));
    // An interval of 0 is due on every tick, so a timer that survived the drop would add "timer"
    // to the events.
    host.TickTimers();
    host.Shutdown();
    EXPECT_EQ(log.events, (std::vector<std::string>{"ran blocker"}));
}

namespace
{
// User data for timer callbacks. They are captureless lambdas, so the table and the id to remove
// have to reach them through this pointer.
struct TimerProbe
{
    std::vector<std::string> calls;
    const HostServices* table = nullptr;
    uint64_t removeId = 0;
};
} // namespace

TEST(HostTimers, FireOncePerTickWhenTheirIntervalHasPassed)
{
    HostServicesImpl host;
    int64_t now = 1000;
    // Captured by reference, so assigning to now moves the host's clock without any waiting.
    host.SetSteadyClockForTesting([&] { return now; });
    const HostServices& table = *host.GetServices();
    TimerProbe probe;
    const uint64_t every = table.add_timer(
        0, [](void* d) { static_cast<TimerProbe*>(d)->calls.push_back("every"); }, &probe);
    table.add_timer(
        1000, [](void* d) { static_cast<TimerProbe*>(d)->calls.push_back("second"); }, &probe);
    table.add_timer(10, nullptr, nullptr); // accepted, nothing to call
    EXPECT_EQ(every, 1u);

    // The "second" timer starts counting at 1000. At 1999 only 999 has passed, at 5000 it fires
    // once and counts anew from there, at 5999 it is again one short, and at 6000 it is due. With
    // five calls of "every" that makes seven entries.
    host.TickTimers();
    now = 1999;
    host.TickTimers();
    now = 5000; // missed periods are not made up
    host.TickTimers();
    now = 5999;
    host.TickTimers();
    now = 6000;
    host.TickTimers();
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"every", "every", "every", "second", "every", "every", "second"}));

    probe.calls.clear();
    table.remove_timer(every);
    table.remove_timer(12345);
    now = 7000;
    host.TickTimers();
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"second"}));
}

TEST(HostTimers, CallbacksMayRemoveTimersAndAThrowingTimerIsContained)
{
    HostServicesImpl host;
    int64_t now = 0;
    host.SetSteadyClockForTesting([&] { return now; });
    LogCapture capture;
    TimerProbe probe;
    probe.table = host.GetServices();
    // The first timer removes the third, which then is not called in the same tick.
    probe.table->add_timer(
        0,
        [](void* d) {
            auto* p = static_cast<TimerProbe*>(d);
            p->calls.push_back("remover");
            p->table->remove_timer(p->removeId);
        },
        &probe);
    probe.table->add_timer(
        0, [](void*) { throw std::runtime_error("timer broke"); }, nullptr);
    // The id is known only after this call, yet the first callback sees it because it reads the
    // probe at tick time.
    probe.removeId = probe.table->add_timer(
        0, [](void* d) { static_cast<TimerProbe*>(d)->calls.push_back("removed"); }, &probe);
    host.TickTimers();
    // On the second tick the remover passes an id that is already gone, which has no effect, and
    // the throwing timer is still registered, hence two log entries.
    host.TickTimers();
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"remover", "remover"}));
    EXPECT_EQ(capture.Count("[Plugin] Timer threw exception"), 2u);
}
