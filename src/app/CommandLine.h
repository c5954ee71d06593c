#pragma once

#include "core/TextCase.h"

#include "app/CommandLineOptions.h"

#include <string>

// Parses the arguments from index 1 on. Never throws: problems are reported in the result's error.
CommandLineOptions ParseCommandLine(int argc, const char* const* argv);
