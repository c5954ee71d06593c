#include "engine/AsyncNodeType.h"

#include <string>

#include "engine/ExecutionChoice.h"
#include "engine/NodeExecutionContext.h"
#include "engine/SessionState.h"

void AsyncNodeType::ChooseAfterBackgroundWork(const NodeExecutionContext&, bool succeeded, ExecutionChoice& choice)
{
    choice.Choose(std::string(succeeded ? kSucceededOutput : kFailedOutput));
}

bool AsyncNodeType::StartWork(const NodeExecutionContext& context, FlowExecutor::BackgroundWork work)
{
    if (!context.node)
        return false;
    if (context.executor)
    {
        if (!context.executor->StartBackgroundTask(context.flow, context.node->id, std::move(work)))
            return false;
        if (context.choice && !context.choice->chosen)
            context.ChooseOutput(std::string(kRunningOutput));
        return true;
    }
    FlowExecutor::BackgroundFinish finish = work();
    if (finish && context.sessionState)
        finish(*context.sessionState);
    return true;
}
