#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/Logger.h"

// Captures the logger's in-memory text at debug level for one test. The repeat filter would drop
// a debug line logged twice within two seconds, so the filter's clock jumps ahead on every read.
class LogCapture
{
public:
    LogCapture()
    {
        Logger& logger = Logger::Instance();
        m_PreviousLevel = logger.GetLevel();
        logger.SetConsoleOutputForTesting(false);
        logger.SetLevel(LogLevelDebug);
        logger.SetSteadyClockForTesting([] {
            static std::atomic<int64_t> now{0};
            return now.fetch_add(10'000'000'000LL) + 10'000'000'000LL;
        });
        logger.ClearBuffer();
    }
    ~LogCapture()
    {
        Logger& logger = Logger::Instance();
        logger.SetSteadyClockForTesting(nullptr);
        logger.SetLevel(m_PreviousLevel);
        logger.ClearBuffer();
    }

    std::string Text() const { return Logger::Instance().GetBuffer(); }
    void Clear() { Logger::Instance().ClearBuffer(); }
    size_t Count(const std::string& needle) const
    {
        const std::string text = Text();
        size_t count = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
            ++count;
        return count;
    }

private:
    int32_t m_PreviousLevel = LogLevelInfo;
};
