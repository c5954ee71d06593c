#pragma once

#include "app/CommandLineOptions.h"

// Runs the flow named by options.flowPathOrId from its TriggerFlow node, without a window, prints
// the outcome in the chosen output format and returns the process exit code: 0 on success, the
// run's status code (1..255, else 1) on failure, 2 when settings, directories, the flow file or
// its TriggerFlow node are missing.
int RunHeadlessFlow(const CommandLineOptions& options);
