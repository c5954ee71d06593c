#include "app/CommandLine.h"

#include <string_view>

#include "core/Logger.h"

namespace
{
// The option is read in any letter case.
int ParseLogLevel(const std::string& value) { return Logger::LevelFromName(ToLowerAscii(value)); }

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
                options.logLevel = ParseLogLevel(value);
            else if (arg == "--flow-log-mode")
                options.flowLogEnabled = ToLowerAscii(value) != "disabled";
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
