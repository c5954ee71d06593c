#pragma once

#include <ctime>
#include <string>

// A moment in UTC written with a strftime format, such as "%Y-%m-%dT%H:%M:%SZ"; safe from any thread.
std::string FormatUtcTime(std::time_t time, const char* format);
