/*
 * Writes the failure to stderr and flushes it before calling the logger, so the message is out
 * even if logging fails, then aborts.
 */
#include "core/Check.h"

#include "core/Logger.h"

#include <cstdio>
#include <cstdlib>
#include <string>

void CheckFailed(const char* condition, const char* message, const char* file, int line)
{
    const std::string text =
        std::string("Check failed at ") + file + ":" + std::to_string(line) + ": " + condition + " (" + message + ")";
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    Logger::Instance().Log(LogLevelError, text);
    std::abort();
}
