#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/RunPaths.h"

class Flow;
class FlowExecutor;

// How a run started by a trigger ended.
struct TriggeredRunOutcome
{
    bool success = false;
    std::string error; // the executor's last error text when the run failed
};

// The one place where the triggers (MCP tool calls and cron events) start runs. The run shares
// ownership of the flow and holds its lock, so the editor may close or edit the flow meanwhile.
TriggeredRunOutcome RunTriggeredFlow(FlowExecutor& executor, const std::shared_ptr<Flow>& flow, int32_t nodeId,
                                     const RunPaths& paths);
