#pragma once

#include <string>

// One AI platform the application integrates.
struct AIPlatformInfo
{
    std::string name;
    std::string displayName;
    std::string description;
};
