#include "triggers/TriggeredRun.h"

#include "engine/FlowExecutor.h"

TriggeredRunOutcome RunTriggeredFlow(FlowExecutor& executor, const std::shared_ptr<Flow>& flow, int32_t nodeId,
                                     const std::string& flowsDirectory, const std::string& cacheDirectory)
{
    TriggeredRunOutcome outcome;
    outcome.success = executor.ExecuteFromNode(flow, nodeId, flowsDirectory, cacheDirectory, "");
    if (!outcome.success)
        outcome.error = executor.GetLastError();
    return outcome;
}
