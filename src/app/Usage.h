#pragma once
#include <string>

std::string UsageText();
