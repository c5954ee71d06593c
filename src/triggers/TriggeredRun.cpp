/*
 * Starts a flow at one node and returns its success, reading the executor's error text only after
 * a failure.
 */
#include "triggers/TriggeredRun.h"

#include "engine/FlowExecutor.h"

TriggeredRunOutcome RunTriggeredFlow(FlowExecutor& executor, const std::shared_ptr<Flow>& flow, int32_t nodeId,
                                     const RunPaths& paths)
{
    TriggeredRunOutcome outcome;
    outcome.success = executor.ExecuteFromNode(flow, nodeId, paths, "");
    if (!outcome.success)
        outcome.error = executor.GetLastError();
    return outcome;
}
