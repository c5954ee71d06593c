#include "app/Usage.h"
#include "core/Logger.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    try
    {
        for (int i = 1; i < argc; ++i)
        {
            if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            {
                std::fputs(UsageText().c_str(), stdout);
                return 0;
            }
        }
        std::fputs("vesk: the editor is not built yet; see --help\n", stderr);
        std::fputs(UsageText().c_str(), stderr);
        return 2;
    }
    catch (const std::exception& e)
    {
        Logger::Instance().Error(std::string("Uncaught exception in main: ") + e.what());
        return 1;
    }
}
