/*
 * Checks the command line at two levels. A table of argument lists goes straight through the
 * parser and the options are compared field by field; then the built program is started with help
 * requests and refused command lines, and its exit code and both output streams are compared. The
 * usage text is checked on its own in between, and the process test relies on it, since it takes
 * UsageText as the expected help output.
 */
#include "app/CommandLine.h"
#include "app/Usage.h"
#include "support/VeskInstall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Puts "vesk" in front as argv[0], so a case lists just what the user types: {"myflow"} becomes a
// count of 2.
CommandLineOptions Parse(const std::vector<std::string>& args)
{
    // Holds pointers into the strings of args, which must stay unchanged until the parse is done.
    // No null pointer closes the array, so the parser has to go by the count.
    std::vector<const char*> argv{"vesk"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// One row of the table: the arguments, then the value expected in each field of the options. An
// unset optional means the parser must leave the field unset, which is not the same as false or an
// empty string.
struct ParseCase
{
    const char* what;
    std::vector<std::string> args;
    // The rows expect 0 for error, 1 for warn and 3 for debug, in whatever letter case the word is
    // typed.
    std::optional<int> logLevel;
    // False for "disabled" and "none", true for "perflow"; unset when the option is absent or its
    // word is refused.
    std::optional<bool> flowLogEnabled;
    // One field for two sources, a positional argument and the value of --run-flow; the rows
    // expect --run-flow to win in either order.
    std::optional<std::string> flowPathOrId;
    std::optional<std::string> cacheDir;
    std::optional<std::string> flowsDir;
    std::optional<std::string> outputFormat;
    bool help;
    std::string error; // empty: the command line is valid
};

// Rows are filled by position, so a field added to ParseCase needs a value at the same place in
// each row. A row with an error still states the other fields, because parsing goes on after a
// fault: "--output xml f" reports the format and yet yields the flow "f".
const ParseCase kParseCases[] = {
    {"no arguments", {}, {}, {}, {}, {}, {}, {}, false, ""},
    {"positional flow", {"myflow"}, {}, {}, "myflow", {}, {}, {}, false, ""},
    {"options in any order",
     {"--output", "JSON", "myflow", "--flows-dir", "/f", "--log-level", "WARN", "--cache-dir", "/c"},
     1,
     {},
     "myflow",
     "/c",
     "/f",
     "json",
     false,
     ""},
    {"log levels map by name", {"--log-level", "error"}, 0, {}, {}, {}, {}, {}, false, ""},
    {"debug level", {"--log-level", "Debug"}, 3, {}, {}, {}, {}, {}, false, ""},
    {"other level words are refused",
     {"--log-level", "loud"},
     {},
     {},
     {},
     {},
     {},
     {},
     false,
     "Invalid log level 'loud'. Valid values: debug, info, warn, error"},
    {"flow log mode disabled", {"--flow-log-mode", "DISABLED"}, {}, false, {}, {}, {}, {}, false, ""},
    {"flow log mode none", {"--flow-log-mode", "none"}, {}, false, {}, {}, {}, {}, false, ""},
    {"flow log mode perflow", {"--flow-log-mode", "PerFlow"}, {}, true, {}, {}, {}, {}, false, ""},
    {"other flow log modes are refused",
     {"--flow-log-mode", "sometimes"},
     {},
     {},
     {},
     {},
     {},
     {},
     false,
     "Invalid flow log mode 'sometimes'. Valid values: perflow, global, none"},
    {"--run-flow replaces a positional", {"first", "--run-flow", "byid"}, {}, {}, "byid", {}, {}, {}, false, ""},
    {"a positional after --run-flow is ignored",
     {"--run-flow", "byid", "later"},
     {},
     {},
     "byid",
     {},
     {},
     {},
     false,
     ""},
    {"the first positional wins", {"one", "two"}, {}, {}, "one", {}, {}, {}, false, ""},
    {"a later option overrides", {"--output", "text", "--output", "none"}, {}, {}, {}, {}, {}, "none", false, ""},
    {"--help", {"--help", "myflow"}, {}, {}, "myflow", {}, {}, {}, true, ""},
    {"-h", {"-h"}, {}, {}, {}, {}, {}, {}, true, ""},
    {"invalid output",
     {"--output", "xml", "f"},
     {},
     {},
     "f",
     {},
     {},
     {},
     false,
     "Invalid output format 'xml'. Valid values: json, text, none"},
    {"an invalid output is reported lower-cased",
     {"--output", "XML"},
     {},
     {},
     {},
     {},
     {},
     {},
     false,
     "Invalid output format 'xml'. Valid values: json, text, none"},
    {"missing value",
     {"myflow", "--cache-dir"},
     {},
     {},
     "myflow",
     {},
     {},
     {},
     false,
     "Missing value for option '--cache-dir'"},
    {"missing --run-flow value",
     {"--run-flow"},
     {},
     {},
     {},
     {},
     {},
     {},
     false,
     "Missing value for option '--run-flow'"},
    {"unknown option", {"-v", "myflow"}, {}, {}, "myflow", {}, {}, {}, false, "Unknown option '-v'"},
    // A mistyped option is reported; its value must not become the flow to run.
    {"option names are case-sensitive",
     {"--Log-Level", "debug"},
     {},
     {},
     "debug",
     {},
     {},
     {},
     false,
     "Unknown option '--Log-Level'"},
    {"the first error is kept",
     {"--bogus", "--output", "xml"},
     {},
     {},
     {},
     {},
     {},
     {},
     false,
     "Unknown option '--bogus'"},
};

// All eight fields are compared for each row, so an option that also disturbs a field it has
// nothing to do with fails its row.
TEST(CommandLine, ParsesEveryOptionAsTheTableSays)
{
    for (const ParseCase& c : kParseCases)
    {
        // The assertions are shared by all rows; the trace tells which row a failure belongs to.
        SCOPED_TRACE(c.what);
        CommandLineOptions o = Parse(c.args);
        EXPECT_EQ(o.logLevel, c.logLevel);
        EXPECT_EQ(o.flowLogEnabled, c.flowLogEnabled);
        EXPECT_EQ(o.flowPathOrId, c.flowPathOrId);
        EXPECT_EQ(o.cacheDir, c.cacheDir);
        EXPECT_EQ(o.flowsDir, c.flowsDir);
        EXPECT_EQ(o.outputFormat, c.outputFormat);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.error, c.error);
    }
}

TEST(CommandLine, UsageNamesTheProgramAsInvoked)
{
    std::string usage = UsageText("./bin/vesk");
    // With position 0, rfind can match only at the very start, so a result of 0 means that the
    // usage begins with this text.
    EXPECT_EQ(usage.rfind("VESK CLI - Command-line tool for executing VESK flows\n\nUsage:\n"
                          "  ./bin/vesk                                  Open the editor\n"
                          "  ./bin/vesk [options] <flow-path>\n"
                          "  ./bin/vesk [options] --run-flow <flow-id>\n\nOptions:\n",
                          0),
              0u);
    // Both lines are searched as one string, which also fixes their order and the alignment of the
    // columns.
    EXPECT_NE(usage.find("  --output <format>        Set output format (json, text, none)\n"
                         "  --log-level <level>     Set log level (debug, info, warn, error)\n"),
              std::string::npos);
    EXPECT_NE(usage.find("  ./bin/vesk --output json --run-flow myflow\n"), std::string::npos);
    // The exit codes it lists are the ones the program returns (see HeadlessRun tests).
    EXPECT_NE(usage.find("  0      Flow executed successfully\n"
                         "  1-255  Flow execution failed: the run's status code"),
              std::string::npos);
    EXPECT_NE(usage.find("  2      Invalid arguments or configuration error, or a flow that cannot be loaded\n"),
              std::string::npos);
}

// The real program: what it prints and which exit code it returns for each kind of command line.
struct ProgramCase
{
    const char* what;
    std::vector<std::string> args;
    // The rows expect 0 when help is shown and 2 when the command line is refused.
    int exitCode;
    // False does not mean unchecked: standard output must then be empty.
    bool usageOnStdout;
    std::string stderrText; // a line the error stream must contain
};

// Usage errors go to the error stream with a pointer to --help; standard output stays empty, so a
// caller that asked for `--output json` never parses the help text.
TEST(CommandLine, ProgramAnswersHelpAndBadArgumentsWithUsageAndExitCode)
{
    VeskInstall install;
    // The hint contains the path of the installed program, so it and the table below can be built
    // only once the install exists.
    const std::string hint = "Run '" + install.Executable().string() + " --help' for usage.\n";
    const ProgramCase cases[] = {
        {"--help", {"--help"}, 0, true, ""},
        {"-h with a flow runs nothing", {"-h", "myflow"}, 0, true, ""},
        {"invalid output",
         {"--output", "xml", "myflow"},
         2,
         false,
         "Error: Invalid output format 'xml'. Valid values: json, text, none\n" + hint},
        {"unknown option", {"-v", "myflow"}, 2, false, "Error: Unknown option '-v'\n"},
        {"missing value", {"--run-flow"}, 2, false, "Error: Missing value for option '--run-flow'\n"},
        {"invalid log level",
         {"--output", "json", "--log-level", "loud", "myflow"},
         2,
         false,
         "Error: Invalid log level 'loud'. Valid values: debug, info, warn, error\n"},
        {"an error beats --help", {"--help", "--output", "yaml"}, 2, false, "Error: Invalid output format 'yaml'"},
    };
    for (const ProgramCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProcessResult r = install.Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.usageOnStdout)
            EXPECT_EQ(r.out, UsageText(install.Executable().string()));
        else
            EXPECT_EQ(r.out, "");
        // An empty text demands a silent error stream; it does not skip the check.
        if (c.stderrText.empty())
            EXPECT_EQ(r.err, "");
        else
        {
            EXPECT_NE(r.err.find(c.stderrText), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(hint), std::string::npos) << r.err;
            // Leaves room for two lines, the error and the hint.
            EXPECT_LT(std::count(r.err.begin(), r.err.end(), '\n'), 3) << "not the whole help text: " << r.err;
        }
        // Nothing ran: no flow directory or log was created.
        EXPECT_TRUE(std::filesystem::is_empty(install.CacheDir()));
    }
}
} // namespace
