/*
 * Turns the command line into one of three runs: printing the help, running a flow headless, or
 * opening the application. The exit code is 2 for a bad command line, 1 for a failed start or an
 * exception that reaches main, and 0 for help or a finished application run; a headless run
 * supplies its own.
 */
#include "app/CommandLine.h"
#include "app/CrashHandler.h"
#include "app/HeadlessRunner.h"
#include "app/Usage.h"
#include "core/Logger.h"
#include "main/VeskApp.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    InstallTopLevelExceptionFilter();
    try
    {
        // argv may be empty or start with null, and building a string from null is undefined.
        const std::string programName = argc > 0 && argv[0] ? argv[0] : "vesk";
        CommandLineOptions options = ParseCommandLine(argc, argv);
        if (!options.error.empty())
        {
            // Standard output stays empty: a caller asking for `--output json` must not read the help.
            std::fputs(("Error: " + options.error + "\nRun '" + programName + " --help' for usage.\n").c_str(), stderr);
            return 2;
        }
        if (options.help)
        {
            std::fputs(UsageText(programName).c_str(), stdout);
            return 0;
        }
        if (options.flowPathOrId)
            return RunHeadlessFlow(options);

        VeskApp app(options);
        if (!app.Initialize())
            return 1;
        app.Run();
        return 0;
    }
    catch (const std::exception& e)
    {
        Logger::Instance().Log(LogLevelError, std::string("Uncaught exception in main: ") + e.what());
        return 1;
    }
    catch (...)
    {
        Logger::Instance().Log(LogLevelError, "Uncaught unknown exception in main");
        return 1;
    }
}
