#include "engine/AsyncNodeType.h"

#include "engine/NodeExecutionContext.h"
#include "engine/SessionState.h"

bool AsyncNodeType::StartWork(const NodeExecutionContext& context, FlowExecutor::BackgroundWork work)
{
    if (!context.node)
        return false;
    if (FlowExecutor* executor = FlowExecutor::ForCurrentThread())
        return executor->StartBackgroundTask(context.node->id, std::move(work));
    FlowExecutor::BackgroundFinish finish = work();
    if (finish && context.sessionState)
        finish(*context.sessionState);
    return true;
}
