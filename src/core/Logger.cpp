/*
 * Turns messages into stamped lines and sends each to the base log, the log of the running flow,
 * the console and a bounded memory buffer. Log and LogFlow both go through Write, which filters by
 * level, drops quickly repeated debug messages and blanks registered secrets before any output
 * sees the line. m_OutputMutex guards the files, paths, redactions and buffer, while m_FilterMutex
 * guards the repeat filter and its clock. Files are written only after Initialize has opened the
 * base log, and StartFlowLog depends on that too.
 */
#include "core/Logger.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/LockedAccess.h"
#include "core/UrlPasswords.h"

namespace
{
// localtime_r fills a local struct, so threads do not share a result. strftime returns 0 when the
// text does not fit into 64 bytes, which gives an empty string.
std::string FormatLocalTime(const char* format)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    size_t n = std::strftime(text, sizeof(text), format, &local);
    return std::string(text, n);
}

constexpr int64_t kRepeatWindowNs = 2'000'000'000;
// Far longer than the repeat window, so an entry old enough to purge could no longer suppress
// anything.
constexpr int64_t kPurgeAgeNs = 60'000'000'000;
constexpr size_t kPurgeThreshold = 1000;
} // namespace

Logger& Logger::Instance()
{
    // A function-local static is created once even under concurrent first use.
    static Logger instance;
    return instance;
}

Logger::~Logger()
{
    std::lock_guard<std::mutex> lock(m_OutputMutex);
    CloseFilesLocked();
}

int32_t Logger::LevelFromName(std::string_view name)
{
    if (name == "error")
        return LogLevelError;
    if (name == "warn")
        return LogLevelWarn;
    if (name == "debug")
        return LogLevelDebug;
    // An unknown name counts as info, and so does "Error", since the comparison is exact.
    return LogLevelInfo;
}

std::string Logger::LevelName(int32_t level)
{
    switch (level)
    {
    case LogLevelError:
        return "error";
    case LogLevelWarn:
        return "warn";
    case LogLevelDebug:
        return "debug";
    default:
        return "info";
    }
}

std::string Logger::FormatPrefix(int32_t level)
{
    return "[" + FormatLocalTime("%Y-%m-%d %H:%M:%S") + "][" + LevelName(level) + "] ";
}

std::string Logger::FileTimestamp() { return FormatLocalTime("%Y%m%d_%H%M%S"); }

// Works byte by byte: "my flow/1" becomes "my_flow_1", and a letter of two UTF-8 bytes becomes two
// underscores. Path separators and dots do not survive, so the result is a single name component.
std::string Logger::SanitizeFileName(const std::string& name)
{
    std::string safe = name;
    for (char& c : safe)
    {
        unsigned char u = static_cast<unsigned char>(c);
        bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!keep)
            c = '_';
    }
    return safe.empty() ? "flow" : safe;
}

// Called with m_FilterMutex held, which also guards m_SteadyClock. A test clock must therefore not
// log debug messages itself, or it would wait for a lock its own thread holds.
int64_t Logger::NowNs()
{
    if (m_SteadyClock)
        return m_SteadyClock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Logger::SetSteadyClockForTesting(SteadyClockNs clock)
{
    std::lock_guard<std::mutex> lock(m_FilterMutex);
    m_SteadyClock = std::move(clock);
    // Times taken from the old clock cannot be compared with those of the new one.
    m_LastDebug.clear();
}

void Logger::SetConsoleOutputForTesting(bool enabled) { WriteLocked(m_OutputMutex, m_ConsoleOutput, enabled); }

void Logger::SetConsoleToStandardError(bool enabled) { WriteLocked(m_OutputMutex, m_ConsoleToStandardError, enabled); }

bool Logger::ShouldSuppressDebug(const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_FilterMutex);
    int64_t now = NowNs();
    auto it = m_LastDebug.find(message);
    if (it == m_LastDebug.end())
    {
        m_LastDebug.emplace(message, now);
        // Checked only when a new message is added, so the map may stay above the threshold while
        // its entries are recent.
        if (m_LastDebug.size() > kPurgeThreshold)
        {
            for (auto p = m_LastDebug.begin(); p != m_LastDebug.end();)
                p = (now - p->second > kPurgeAgeNs) ? m_LastDebug.erase(p) : std::next(p);
        }
        return false;
    }
    // The time is that of the last line let through; suppressed repeats do not move it. A message
    // sent at 0, 1 and 2 seconds is logged at 0 and 2, so a steady stream still shows up every two
    // seconds.
    if (now - it->second >= kRepeatWindowNs)
    {
        it->second = now;
        return false;
    }
    return true;
}

void Logger::Log(int32_t level, const std::string& message) { Write(level, message, false); }

void Logger::LogFlow(int32_t level, const std::string& message) { Write(level, message, true); }

void Logger::Write(int32_t level, const std::string& message, bool flowLine)
{
    // Read without the lock, so messages above the level cost no locking or formatting.
    if (level > m_Level.load(std::memory_order_relaxed))
        return;
    // The filter lock is taken and released before the output lock: the two are never held together.
    if (level == LogLevelDebug && ShouldSuppressDebug(message))
        return;

    std::lock_guard<std::mutex> lock(m_OutputMutex);
    // The stamp is taken under the lock, so lines are written in the order in which their stamps
    // were taken.
    std::string line = FormatPrefix(level);
    if (flowLine)
        line += "[flow] ";
    const size_t messageStart = line.size();
    // A password written into a URL never reaches a log, whatever its length.
    if (message.find("://") == std::string::npos)
        line += message;
    else
        line += RedactUrlPasswords(message, "[REDACTED]");
    for (const auto& [secret, count] : m_Redactions)
    {
        // The search starts behind the prefix, so a secret made of digits cannot blank part of the
        // time stamp.
        for (size_t at = line.find(secret, messageStart); at != std::string::npos; at = line.find(secret, at))
        {
            line.replace(at, secret.size(), "[REDACTED]");
            // The length of "[REDACTED]". Going on behind the marker keeps a secret that occurs
            // within the marker from being replaced over and over.
            at += 10;
        }
    }
    line += '\n';

    if (m_FileLogging && m_BaseLogFile.is_open())
    {
        m_BaseLogFile << line;
        // Flushed after each line so that the text has left the process's own buffer if the
        // program crashes next.
        m_BaseLogFile.flush();
    }
    if (flowLine && m_FileLogging && m_FlowLogFile.is_open())
    {
        m_FlowLogFile << line;
        m_FlowLogFile.flush();
    }
    if (m_ConsoleOutput)
    {
        std::FILE* stream = (level == LogLevelError || m_ConsoleToStandardError) ? stderr : stdout;
        std::fwrite(line.data(), 1, line.size(), stream);
        std::fflush(stream);
    }
    m_Buffer += line;
    // Drops the oldest bytes, 50 of them when the buffer is 50 over the limit, so the first line
    // kept may be cut.
    if (m_Buffer.size() > kBufferLimit)
        m_Buffer.erase(0, m_Buffer.size() - kBufferLimit);
}

void Logger::AddRedaction(const std::string& secret)
{
    if (secret.size() < kMinRedactedLength)
        return;
    std::lock_guard<std::mutex> lock(m_OutputMutex);
    // Counted, because several users may register the same secret: after two calls it stays hidden
    // until the second RemoveRedaction. Lines already in the buffer are not changed.
    ++m_Redactions[secret];
}

void Logger::RemoveRedaction(const std::string& secret)
{
    std::lock_guard<std::mutex> lock(m_OutputMutex);
    const auto found = m_Redactions.find(secret);
    if (found != m_Redactions.end() && --found->second <= 0)
        m_Redactions.erase(found);
}

void Logger::SetLevel(int32_t level)
{
    std::lock_guard<std::mutex> lock(m_OutputMutex);
    m_Level.store(level, std::memory_order_relaxed);
}

std::string Logger::GetBuffer() const { return ReadLocked(m_OutputMutex, m_Buffer); }

void Logger::ClearBuffer()
{
    std::lock_guard<std::mutex> lock(m_OutputMutex);
    m_Buffer.clear();
}

// The caller holds m_OutputMutex; std::mutex is not recursive, so locking it here would deadlock.
void Logger::CloseFilesLocked()
{
    if (m_BaseLogFile.is_open())
        m_BaseLogFile.close();
    if (m_FlowLogFile.is_open())
        m_FlowLogFile.close();
    m_BaseLogPath.clear();
    m_FlowLogPath.clear();
}

void Logger::Initialize(const std::string& baseDirectory, int32_t level, bool perFlowLogs)
{
    std::lock_guard<std::mutex> lock(m_OutputMutex);
    if (m_FileLogging)
        CloseFilesLocked();
    // Cleared before the directory is created: if that throws, later lines still reach the console
    // and the buffer, but no file.
    m_FileLogging = false;
    m_LogsDirectory = (std::filesystem::path(baseDirectory) / "logs").string();
    m_Level.store(level, std::memory_order_relaxed);
    m_PerFlowLogs = perFlowLogs;
    std::filesystem::create_directories(m_LogsDirectory); // throws filesystem_error on failure
    OpenBaseLog();
}

void Logger::SetPerFlowLogs(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_OutputMutex);
    m_PerFlowLogs = enabled;
}

// Needs m_OutputMutex held and m_LogsDirectory set. A failed open leaves file logging off without
// an error. Append mode keeps the earlier text when two starts fall in the same second and share a
// name.
void Logger::OpenBaseLog()
{
    std::string path = (std::filesystem::path(m_LogsDirectory) / (FileTimestamp() + ".base.log")).string();
    m_BaseLogFile.open(path, std::ios::out | std::ios::app | std::ios::binary);
    m_FileLogging = m_BaseLogFile.is_open();
    if (m_FileLogging)
        m_BaseLogPath = path;
}

// Ends the previous flow's log first, even if no new one is opened. SetPerFlowLogs takes effect
// here, so a flow log already open keeps receiving lines.
void Logger::StartFlowLog(const std::string& flowName)
{
    std::lock_guard<std::mutex> lock(m_OutputMutex);
    if (m_FlowLogFile.is_open())
        m_FlowLogFile.close();
    m_FlowLogPath.clear();
    if (!m_PerFlowLogs || !m_FileLogging)
        return;
    std::string safe = SanitizeFileName(flowName.empty() ? "flow" : flowName);
    std::string path = (std::filesystem::path(m_LogsDirectory) / (FileTimestamp() + "." + safe + ".log")).string();
    m_FlowLogFile.open(path, std::ios::out | std::ios::app | std::ios::binary);
    if (!m_FlowLogFile.is_open())
        return;
    m_FlowLogPath = path;
    // Written straight to the file because Write would lock m_OutputMutex, which is already held.
    m_FlowLogFile << FormatPrefix(LogLevelInfo) << "Starting flow log for " << safe << "\n";
    m_FlowLogFile.flush();
}

void Logger::EndFlowLog()
{
    std::lock_guard<std::mutex> lock(m_OutputMutex);
    if (m_FlowLogFile.is_open())
        m_FlowLogFile.close();
    m_FlowLogPath.clear();
}

// Only the files stop; later lines still go to the console and the buffer, and Initialize can open
// new files.
void Logger::Shutdown()
{
    std::lock_guard<std::mutex> lock(m_OutputMutex);
    if (m_FileLogging)
        CloseFilesLocked();
    m_FileLogging = false;
}

std::string Logger::GetBaseLogPath() const { return ReadLocked(m_OutputMutex, m_BaseLogPath); }

std::string Logger::GetFlowLogPath() const { return ReadLocked(m_OutputMutex, m_FlowLogPath); }
