/*
 * Builds the help text by replacing each {program} mark in a fixed template with the name the
 * caller passes in.
 */
#include "app/Usage.h"

#include <string_view>

namespace
{
// "{program}" stands for the program's name wherever a command line is shown.
constexpr const char* kUsage = R"(VESK CLI - Command-line tool for executing VESK flows

Usage:
  {program}                                  Open the editor
  {program} [options] <flow-path>
  {program} [options] --run-flow <flow-id>

Options:
  --cache-dir <path>      Specify the cache directory
  --flows-dir <path>      Specify the flows directory
  --output <format>        Set output format (json, text, none)
  --log-level <level>     Set log level (debug, info, warn, error)
  --flow-log-mode <mode>   Set flow log mode (perflow, global, none)
  --run-flow <flow-id>     Run flow by ID from flows directory
  --help                   Show this help message

Examples:
  {program} /path/to/myflow/flow.json
  {program} --run-flow myflow
  {program} --cache-dir /tmp/cache --flows-dir /home/user/flows --run-flow myflow
  {program} --output json --run-flow myflow

Exit Codes:
  0      Flow executed successfully
  1-255  Flow execution failed: the run's status code (a Failed node's StatusCode),
         1 when it has none that fits
  2      Invalid arguments or configuration error, or a flow that cannot be loaded
)";
// Has to match the mark in the template exactly, as the search compares it byte for byte.
constexpr std::string_view kProgram = "{program}";
} // namespace

std::string UsageText(const std::string& programName)
{
    std::string text = kUsage;
    // Each search starts after the name just inserted, so a name that itself holds the mark is not
    // expanded again, which would never end. With ./vesk put in at offset 10, the next search
    // starts at 16.
    for (size_t at = text.find(kProgram); at != std::string::npos; at = text.find(kProgram, at + programName.size()))
        text.replace(at, kProgram.size(), programName);
    return text;
}
