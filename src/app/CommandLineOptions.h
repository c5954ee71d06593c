#pragma once

#include <optional>
#include <string>

// The parsed command line. An absent optional means the option was not given, so the consumer
// falls back to the settings of vesk.ini.
struct CommandLineOptions
{
    std::optional<int> logLevel;             // --log-level: 0 error, 1 warn, 2 info, 3 debug
    std::optional<bool> flowLogEnabled;      // --flow-log-mode: whether each run gets its own log file
    std::optional<std::string> flowPathOrId; // --run-flow or the first positional argument
    std::optional<std::string> cacheDir;     // --cache-dir
    std::optional<std::string> flowsDir;     // --flows-dir
    std::optional<std::string> outputFormat; // --output, lower-cased: "json", "text" or "none"
    bool help = false;                       // --help or -h
    // Why the command line is invalid (an unknown option, a missing value, a bad --output value);
    // empty when it is valid. The first problem found is kept.
    std::string error;
};
