#pragma once

#include <string_view>

// The boolean reading rule of the settings file and of node inputs: with the ASCII letters
// lower-cased the text equals "true", "1" or "yes". Nothing is trimmed: " true" is false.
bool ParseBoolean(std::string_view text);
