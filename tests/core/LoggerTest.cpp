/*
 * Drives the shared Logger through its buffer, console streams and log files, and compares the
 * text that comes out of each. The tests work on one Logger instance, so the fixture resets it
 * before and after each of them, and a setting changed inside a test lasts until something puts it
 * back. The fixture also supplies the time for the repeat filter, which lets a test move the clock
 * by changing a member instead of sleeping.
 */
#include "core/Logger.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Each test starts from a quiet, file-less logger with a settable repeat-filter clock.
class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger& log = Logger::Instance();
        log.Shutdown();
        log.SetConsoleOutputForTesting(false);
        log.SetLevel(LogLevelInfo);
        // The lambda holds the fixture's address, so TearDown has to take this clock away before
        // the fixture is destroyed.
        log.SetSteadyClockForTesting([this] { return m_NowNs; });
        log.ClearBuffer();
    }
    void TearDown() override
    {
        Logger& log = Logger::Instance();
        log.Shutdown();
        log.SetSteadyClockForTesting(nullptr);
        log.SetLevel(LogLevelInfo);
        log.ClearBuffer();
    }
    int64_t m_NowNs = 1'000'000'000'000;
};

TEST_F(LoggerTest, LevelsFilterAndNameLines)
{
    Logger& log = Logger::Instance();
    log.Debug("hidden debug");
    log.Log(LogLevelWarn, "a warning");
    // 7 and -1 have no label of their own: both lines are kept and come out as info.
    log.SetLevel(7);
    log.Log(7, "level seven");
    log.Log(-1, "negative");
    std::string buffer = log.GetBuffer();
    EXPECT_EQ(buffer.find("hidden debug"), std::string::npos);
    EXPECT_NE(buffer.find("][warn] a warning\n"), std::string::npos);
    EXPECT_NE(buffer.find("][info] level seven\n"), std::string::npos);
    EXPECT_NE(buffer.find("][info] negative\n"), std::string::npos);
    EXPECT_EQ(buffer[0], '[');
    // "[YYYY-mm-dd HH:MM:SS]" is 21 characters.
    EXPECT_EQ(buffer[20], ']');
}

TEST_F(LoggerTest, RepeatedDebugTextPassesAtMostOnceInTwoSeconds)
{
    Logger& log = Logger::Instance();
    // Below the configured level the line is dropped before the filter sees it, so it does not
    // hold back the same text once debug lines are on.
    log.Debug("tick");
    log.SetLevel(LogLevelDebug);
    log.Debug("tick");
    m_NowNs += 400'000'000;
    log.Debug("tick");
    m_NowNs += 400'000'000;
    log.Debug("tick");
    // The filter goes by text: this line passes while "tick" is still held back.
    log.Debug("other text");
    EXPECT_EQ(CountOccurrences(log.GetBuffer(), "] tick\n"), 1u);
    m_NowNs += 1'700'000'000; // 2.5 s after the first line
    // The dropped repeats at 0.4 s and 0.8 s do not restart the two seconds. If they did, this
    // line would come 1.7 s after the last one and be held back too.
    log.Debug("tick");
    EXPECT_EQ(CountOccurrences(log.GetBuffer(), "] tick\n"), 2u);
    EXPECT_EQ(CountOccurrences(log.GetBuffer(), "] other text\n"), 1u);
}

// Runs `body` with standard output and standard error sent to files, and returns what each got.
std::pair<std::string, std::string> CaptureConsole(const TempDir& dir, const std::function<void()>& body)
{
    // Text already waiting in the stdio buffers belongs to the old streams and would otherwise end
    // up in the files.
    std::fflush(stdout);
    std::fflush(stderr);
    int savedOut = ::dup(1);
    int savedErr = ::dup(2);
    // O_TRUNC lets a second capture in the same directory start from empty files.
    int out = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    body();
    // Flushed while descriptors 1 and 2 still lead to the files; after the switch back, buffered
    // text would go to the real console.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    for (int fd : {out, err, savedOut, savedErr})
        ::close(fd);
    return {ReadFileText(dir / "stdout"), ReadFileText(dir / "stderr")};
}

TEST_F(LoggerTest, ErrorsGoToStandardErrorAndEverythingElseToStandardOutput)
{
    TempDir dir;
    Logger& log = Logger::Instance();
    log.SetLevel(LogLevelDebug);
    auto [out, err] = CaptureConsole(dir, [&log] {
        log.SetConsoleOutputForTesting(true);
        log.Log(LogLevelError, "an error");
        log.Log(LogLevelWarn, "a warning");
        log.Log(LogLevelInfo, "some info");
        log.LogFlow(LogLevelDebug, "a detail");
        log.SetConsoleOutputForTesting(false);
    });
    EXPECT_NE(err.find("][error] an error\n"), std::string::npos) << err;
    EXPECT_EQ(CountOccurrences(err, "\n"), 1u) << err;
    EXPECT_EQ(out.find("an error"), std::string::npos) << out;
    EXPECT_NE(out.find("][warn] a warning\n"), std::string::npos) << out;
    EXPECT_NE(out.find("][info] some info\n"), std::string::npos) << out;
    EXPECT_NE(out.find("][debug] [flow] a detail\n"), std::string::npos) << out;

    // The headless runner keeps standard output for its result.
    auto [quietOut, allErr] = CaptureConsole(dir, [&log] {
        log.SetConsoleOutputForTesting(true);
        log.SetConsoleToStandardError(true);
        log.Log(LogLevelInfo, "to the error stream");
        // The fixture has no call of its own for this switch, so the test turns it off itself.
        log.SetConsoleToStandardError(false);
        log.SetConsoleOutputForTesting(false);
    });
    EXPECT_EQ(quietOut, "");
    EXPECT_NE(allErr.find("][info] to the error stream\n"), std::string::npos) << allErr;
}

TEST_F(LoggerTest, BufferKeepsExactlyTheLast128KiB)
{
    Logger& log = Logger::Instance();
    // With a 21-character time stamp, "[info] ", 1000 characters of text and a line break, a line
    // takes 1029 bytes; 200 of them make 205800, well past the limit. The texts recur every ten
    // lines while the clock stands still, so the buffer could not fill if the repeat filter also
    // held back info lines.
    std::string chunk(999, 'x');
    for (int i = 0; i < 200; ++i)
        log.Log(LogLevelInfo, chunk + std::to_string(i % 10));
    std::string buffer = log.GetBuffer();
    // An exact size means the cut falls inside a line: 131072 bytes hold 127 whole lines and 389
    // bytes of the one before.
    ASSERT_EQ(buffer.size(), Logger::kBufferLimit);
    EXPECT_EQ(buffer.substr(buffer.size() - 3), "x9\n");
}

TEST_F(LoggerTest, WritesBaseAndPerRunFiles)
{
    TempDir dir;
    Logger& log = Logger::Instance();
    log.Log(LogLevelInfo, "before initialize");
    EXPECT_FALSE(fs::exists(dir / "logs"));

    log.Initialize(dir.Path().string(), LogLevelInfo, true);
    std::string basePath = log.GetBaseLogPath();
    ASSERT_FALSE(basePath.empty());
    EXPECT_EQ(fs::path(basePath).parent_path(), dir / "logs");
    EXPECT_TRUE(basePath.ends_with(".base.log"));

    // The space, the colon and the dot each turn into an underscore, so ": " gives two of them.
    log.StartFlowLog("My Flow: 2.0");
    std::string flowPath = log.GetFlowLogPath();
    EXPECT_TRUE(flowPath.ends_with(".My_Flow__2_0.log")) << flowPath;
    log.LogFlow(LogLevelInfo, "inside the run");
    log.EndFlowLog();
    log.LogFlow(LogLevelInfo, "after the run");
    log.StartFlowLog("");
    EXPECT_TRUE(log.GetFlowLogPath().ends_with(".flow.log"));
    log.EndFlowLog();

    std::string flowText = ReadFileText(flowPath);
    EXPECT_NE(flowText.find("[info] Starting flow log for My_Flow__2_0\n"), std::string::npos);
    EXPECT_NE(flowText.find("[info] [flow] inside the run\n"), std::string::npos);
    EXPECT_EQ(flowText.find("after the run"), std::string::npos);
    std::string baseText = ReadFileText(basePath);
    EXPECT_NE(baseText.find("[flow] inside the run"), std::string::npos);
    EXPECT_NE(baseText.find("[flow] after the run"), std::string::npos);
    EXPECT_EQ(baseText.find("Starting flow log"), std::string::npos);

    // A second initialisation within the same second appends to the same file.
    log.Initialize(dir.Path().string(), LogLevelInfo, false);
    log.Log(LogLevelInfo, "second session");
    log.StartFlowLog("disabled per-flow");
    EXPECT_TRUE(log.GetFlowLogPath().empty());
    log.Shutdown();
    log.Log(LogLevelInfo, "after shutdown");
    // The second Initialize may fall into a later second and get a file of its own, so the base
    // files are read together.
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir / "logs"))
        if (entry.path().string().ends_with(".base.log"))
            all += ReadFileText(entry.path());
    EXPECT_NE(all.find("second session"), std::string::npos);
    EXPECT_EQ(all.find("after shutdown"), std::string::npos);
    // Shutdown ends the writing to files, while the buffer goes on taking lines.
    EXPECT_NE(log.GetBuffer().find("after shutdown"), std::string::npos);
}

TEST_F(LoggerTest, InitializeFailsWhenTheLogsDirectoryCannotBeCreated)
{
    TempDir dir;
    // No directory can be made below a plain file, whatever rights the test runs with.
    dir.WriteFile("blocker", "a file where the cache directory should be");
    EXPECT_THROW(Logger::Instance().Initialize((dir / "blocker").string(), LogLevelInfo, true), fs::filesystem_error);
    EXPECT_TRUE(Logger::Instance().GetBaseLogPath().empty());
}

TEST_F(LoggerTest, ManyThreadsLogWholeLines)
{
    TempDir dir;
    Logger& log = Logger::Instance();
    log.Initialize(dir.Path().string(), LogLevelDebug, true);
    log.SetSteadyClockForTesting(nullptr);
    log.StartFlowLog("threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back([t, &log] {
            for (int i = 0; i < 200; ++i)
            {
                // Thread and line number make each text unique, so the repeat filter drops none
                // and the counts below can be exact.
                std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i);
                if (i % 2)
                    log.LogFlow(LogLevelInfo, text);
                else
                    log.Debug(text);
                // Sets the level it already has, so the call competes with the logging without
                // changing what passes.
                if (i % 50 == 0)
                    log.SetLevel(LogLevelDebug);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    std::string flowPath = log.GetFlowLogPath();
    log.EndFlowLog();
    std::string text = ReadFileText(log.GetBaseLogPath());
    // The base file gets both kinds of line, 8 x 200 = 1600, and no opening line from the per-run
    // log. It is read while still open, so each line must have reached the file by then.
    EXPECT_EQ(CountOccurrences(text, "\n"), 8u * 200u);
    EXPECT_EQ(CountOccurrences(ReadFileText(flowPath), "[flow] thread"), 8u * 100u);
}
} // namespace
