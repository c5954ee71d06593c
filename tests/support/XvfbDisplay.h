#pragma once

#include "support/ChildProcess.h"

#include <string>

// A virtual X display of its own (Xvfb, 1280 x 800, no TCP), ended with the object.
class XvfbDisplay
{
public:
    // Starts the server and waits (bounded) until it names its display; false when it did not.
    bool Start();

    // ":N", for DISPLAY; empty before a successful Start.
    std::string Name() const { return m_Number < 0 ? std::string() : ":" + std::to_string(m_Number); }

private:
    ChildProcess m_Server;
    int m_Number = -1;
};
