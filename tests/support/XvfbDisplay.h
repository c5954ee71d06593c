#pragma once

#include "support/ChildProcess.h"

#include <filesystem>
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

// The number of distinct colours in an image (a screenshot taken with ImageMagick's import), by
// ImageMagick's identify; 0 when it cannot be read. A blank window has one or two.
int CountImageColours(const std::filesystem::path& image);
