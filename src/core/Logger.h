#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// Log levels: a line passes when its level is not greater than the configured one.
enum LogLevel : int32_t
{
    LogLevelError = 0,
    LogLevelWarn = 1,
    LogLevelInfo = 2,
    LogLevelDebug = 3,
};

// The process-wide log. Every thread writes through it; lines go to the application log file,
// the running flow's log file (flow lines only), the console and an in-memory buffer.
class Logger
{
public:
    static constexpr size_t kBufferLimit = 0x20000;

    static Logger& Instance();

    // Opens <baseDir>/logs and a new application log file. Throws std::filesystem::filesystem_error
    // when the logs directory cannot be created.
    void Initialize(const std::string& baseDirectory, int32_t level, bool perFlowLogs);
    void Shutdown();

    void Log(int32_t level, const std::string& message);
    void LogFlow(int32_t level, const std::string& message);
    void Error(const std::string& message) { Log(LogLevelError, message); }
    void Warn(const std::string& message) { Log(LogLevelWarn, message); }
    void Info(const std::string& message) { Log(LogLevelInfo, message); }
    void Debug(const std::string& message) { Log(LogLevelDebug, message); }

    void SetLevel(int32_t level);
    // Whether each run writes a log file of its own, from the next run on.
    void SetPerFlowLogs(bool enabled);
    int32_t GetLevel() const { return m_Level.load(std::memory_order_relaxed); }

    std::string GetBuffer() const;
    void ClearBuffer();

    void StartFlowLog(const std::string& flowName);
    void EndFlowLog();

    static std::string SanitizeFileName(const std::string& name);
    static std::string LevelName(int32_t level);
    // The level a name stands for: exactly "error", "warn", "info" or "debug"; anything else is info.
    static int32_t LevelFromName(std::string_view name);
    static std::string FormatPrefix(int32_t level);
    static std::string FileTimestamp();

    // Path of the open application / flow log file, empty when none is open.
    std::string GetBaseLogPath() const;
    std::string GetFlowLogPath() const;

    // Tests replace the monotonic clock of the repeat filter; pass nullptr to restore it.
    using SteadyClockNs = std::function<int64_t()>;
    void SetSteadyClockForTesting(SteadyClockNs clock);

    // Sends every console line to the error stream, so standard output carries only what the
    // program prints as its result (a headless run's JSON or text outcome).
    void SetConsoleToStandardError(bool enabled);

    // Tests silence the console so their output stays readable; the program never turns it off.
    void SetConsoleOutputForTesting(bool enabled);

    // Secret texts hidden from every line while registered: each occurrence is written as
    // "[REDACTED]". Registrations are counted, so two runs may hold the same text. Texts shorter
    // than kMinRedactedLength are ignored (they would cut ordinary words out of lines).
    static constexpr size_t kMinRedactedLength = 8;
    void AddRedaction(const std::string& secret);
    void RemoveRedaction(const std::string& secret);

    // Exposed for tests: whether a debug message would be dropped now (updates the filter).
    bool ShouldSuppressDebug(const std::string& message);

private:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void Write(int32_t level, const std::string& message, bool flowLine);
    void OpenBaseLog();
    void CloseFilesLocked();
    int64_t NowNs();

    mutable std::mutex m_OutputMutex;
    std::mutex m_FilterMutex;
    std::ofstream m_BaseLogFile;
    std::ofstream m_FlowLogFile;
    std::string m_BaseLogPath;
    std::string m_FlowLogPath;
    std::string m_LogsDirectory;
    std::atomic<int32_t> m_Level{LogLevelInfo};
    bool m_PerFlowLogs = true;
    bool m_FileLogging = false;
    bool m_ConsoleOutput = true;
    bool m_ConsoleToStandardError = false;
    std::string m_Buffer;
    std::unordered_map<std::string, int64_t> m_LastDebug;
    // Longer texts first, so a secret that holds a shorter one is hidden whole.
    struct LongerFirst
    {
        bool operator()(const std::string& a, const std::string& b) const
        {
            return a.size() != b.size() ? a.size() > b.size() : a < b;
        }
    };
    std::map<std::string, int, LongerFirst> m_Redactions;
    SteadyClockNs m_SteadyClock;
};
