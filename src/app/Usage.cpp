#include "app/Usage.h"

std::string UsageText(const std::string& programName)
{
    const std::string run = "  " + programName;
    std::string text;
    text += "VESK CLI - Command-line tool for executing VESK flows\n";
    text += "\n";
    text += "Usage:\n";
    text += run + " [options] <flow-path>\n";
    text += run + " [options] --run-flow <flow-id>\n";
    text += "\n";
    text += "Options:\n";
    text += "  --cache-dir <path>      Specify the cache directory\n";
    text += "  --flows-dir <path>      Specify the flows directory\n";
    text += "  --output <format>        Set output format (json, text, none)\n";
    text += "  --log-level <level>     Set log level (debug, info, warn, error)\n";
    text += "  --flow-log-mode <mode>   Set flow log mode (perflow, global, none)\n";
    text += "  --run-flow <flow-id>     Run flow by ID from flows directory\n";
    text += "  --help                   Show this help message\n";
    text += "\n";
    text += "Examples:\n";
    text += run + " /path/to/myflow/flow.json\n";
    text += run + " --run-flow myflow\n";
    text += run + " --cache-dir /tmp/cache --flows-dir /home/user/flows --run-flow myflow\n";
    text += run + " --output json --run-flow myflow\n";
    text += "\n";
    text += "Exit Codes:\n";
    text += "  0  Flow executed successfully\n";
    text += "  1  Flow execution failed\n";
    text += "  2  Invalid arguments or configuration error\n";
    return text;
}
