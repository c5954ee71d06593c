#pragma once

#include <string>

// Which execution outputs the executor follows after a node ran. A node that leaves it alone has
// every link of its declared execution outputs followed, in link order.
struct ExecutionChoice
{
    bool chosen = false;
    // With `chosen`: the execution output (without "exec_out_") whose links are followed; empty
    // follows none.
    std::string pin;
    // When set, logged at debug level for each followed link in place of the generic line, and a
    // link to a missing node is passed over without a warning.
    std::string followLine;

    void Choose(std::string outputPin, std::string line = std::string())
    {
        chosen = true;
        pin = std::move(outputPin);
        followLine = std::move(line);
    }
    void Reset()
    {
        chosen = false;
        pin.clear();
        followLine.clear();
    }
};
