#pragma once

#include <string>

// The usage text; programName is the first element of the argument vector, as it came in.
std::string UsageText(const std::string& programName);
