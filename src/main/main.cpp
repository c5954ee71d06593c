#include "app/CommandLine.h"
#include "app/CrashHandler.h"
#include "app/HeadlessRunner.h"
#include "app/Usage.h"
#include "core/Logger.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    InstallTopLevelExceptionFilter();
    try
    {
        const std::string programName = argc > 0 && argv[0] ? argv[0] : "vesk";
        CommandLineOptions options = ParseCommandLine(argc, argv);
        if (!options.error.empty())
        {
            std::fputs(("Error: " + options.error + "\n").c_str(), stderr);
            std::fputs(UsageText(programName).c_str(), stdout);
            return 2;
        }
        if (options.help)
        {
            std::fputs(UsageText(programName).c_str(), stdout);
            return 0;
        }
        if (options.flowPathOrId)
            return RunHeadlessFlow(options);

        std::fputs("The flow editor is not part of this build yet. Run a flow headless with\n"
                   "  vesk [options] <flow-path>   or   vesk [options] --run-flow <flow-id>\n"
                   "(see --help).\n",
                   stderr);
        return 1;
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
