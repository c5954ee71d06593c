#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// Sets the process's time zone for one scope and restores it after. Only for single-threaded
// parts of a test: the zone is process-wide.
class TimeZoneScope
{
public:
    explicit TimeZoneScope(const std::string& zone)
    {
        if (const char* previous = std::getenv("TZ"))
            m_Previous = previous;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~TimeZoneScope()
    {
        if (m_Previous)
            ::setenv("TZ", m_Previous->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    std::optional<std::string> m_Previous;
};

// "YYYY-MM-DD HH:MM:SS" read as UTC, or as local time in the current zone.
inline std::time_t ReadTime(const std::string& text, bool utc)
{
    std::tm fields{};
    if (!strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &fields))
        return -2;
    fields.tm_isdst = -1;
    return utc ? timegm(&fields) : std::mktime(&fields);
}

inline std::string FormatUtc(std::time_t time)
{
    if (time == -1)
        return "none";
    std::tm fields{};
    gmtime_r(&time, &fields);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &fields);
    return text;
}
