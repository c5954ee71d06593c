#include "app/CommandLine.h"

#include <optional>
#include <string_view>

#include "core/Logger.h"

namespace
{
// Both options are read in any letter case; a word the usage text does not offer is refused, so a
// typo never passes for the default.
std::optional<int> ParseLogLevel(const std::string& value)
{
    const std::string name = ToLowerAscii(value);
    if (name == "debug" || name == "info" || name == "warn" || name == "error")
        return Logger::LevelFromName(name);
    return std::nullopt;
}

// Whether each run gets its own log file: "perflow" and "global" keep them ("global" being the
// application's log, which every run writes to anyway), "none" and "disabled" turn them off.
std::optional<bool> ParseFlowLogMode(const std::string& value)
{
    const std::string mode = ToLowerAscii(value);
    if (mode == "perflow" || mode == "global")
        return true;
    if (mode == "none" || mode == "disabled")
        return false;
    return std::nullopt;
}

void SetError(CommandLineOptions& options, const std::string& message)
{
    if (options.error.empty())
        options.error = message;
}
} // namespace

CommandLineOptions ParseCommandLine(int argc, const char* const* argv)
{
    CommandLineOptions options;
    for (int i = 1; i < argc; ++i)
    {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            options.help = true;
            continue;
        }

        bool takesValue = arg == "--log-level" || arg == "--flow-log-mode" || arg == "--run-flow" ||
                          arg == "--cache-dir" || arg == "--flows-dir" || arg == "--output";
        if (takesValue)
        {
            if (i + 1 >= argc)
            {
                SetError(options, "Missing value for option '" + std::string(arg) + "'");
                continue;
            }
            std::string value = argv[++i];
            if (arg == "--log-level")
            {
                options.logLevel = ParseLogLevel(value);
                if (!options.logLevel)
                    SetError(options, "Invalid log level '" + value + "'. Valid values: debug, info, warn, error");
            }
            else if (arg == "--flow-log-mode")
            {
                options.flowLogEnabled = ParseFlowLogMode(value);
                if (!options.flowLogEnabled)
                    SetError(options, "Invalid flow log mode '" + value + "'. Valid values: perflow, global, none");
            }
            else if (arg == "--run-flow")
                options.flowPathOrId = value;
            else if (arg == "--cache-dir")
                options.cacheDir = value;
            else if (arg == "--flows-dir")
                options.flowsDir = value;
            else
            {
                std::string format = ToLowerAscii(value);
                if (format == "json" || format == "text" || format == "none")
                    options.outputFormat = format;
                else
                    SetError(options, "Invalid output format '" + format + "'. Valid values: json, text, none");
            }
            continue;
        }

        if (!arg.empty() && arg.front() == '-')
        {
            // A mistyped option must not fall through and turn its value into the flow to run.
            SetError(options, "Unknown option '" + std::string(arg) + "'");
            continue;
        }
        if (!options.flowPathOrId)
            options.flowPathOrId = std::string(arg);
    }
    return options;
}
