#include "app/Usage.h"

std::string UsageText()
{
    return "Usage: vesk [options] <flow-path>\n"
           "       vesk [options] --run-flow <flow-id>\n"
           "\n"
           "Options:\n"
           "  --help, -h    Show this help\n";
}
