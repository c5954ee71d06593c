#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/ProcessRunner.h"

// The npm packages the set-up script installs into tests/npm/node_modules, driven as black boxes
// by scripts beside these tests.

// The node executable found on PATH; empty when there is none.
std::string FindNodeExecutable();

// Runs tests/triggers/<script> with node, the peers on NODE_PATH.
ProcessResult RunNodeScript(const std::string& node, const std::string& script,
                            const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeout = std::chrono::seconds(120));
