#include "core/UtcTime.h"

std::string FormatUtcTime(std::time_t time, const char* format)
{
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[64];
    const size_t length = std::strftime(text, sizeof(text), format, &utc);
    return std::string(text, length);
}
