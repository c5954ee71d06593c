#pragma once

#include <string>
#include <vector>

// The outcome of splitting a command the user wrote: the text for the shell, the tokens, and
// whether the command is acceptable at all.
struct CommandSplitResult
{
    std::string shellCommand;
    std::string program;
    std::vector<std::string> args;
    bool success = false;
    std::string error;
};
