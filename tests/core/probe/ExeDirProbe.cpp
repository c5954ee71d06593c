// Prints PathManager::GetExecutableDirectory() so a test can run a copy of this program from
// a directory of any length.
#include "core/PathManager.h"

#include <cstdio>

int main()
{
    std::fputs(PathManager::GetExecutableDirectory().c_str(), stdout);
    return 0;
}
