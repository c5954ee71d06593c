#include "engine/AsyncNodeType.h"

#include "engine/BackgroundTasks.h"
#include "engine/ExecutionChoice.h"
#include "engine/NodeExecutionContext.h"
#include "engine/PinDefinition.h"
#include "engine/SessionState.h"

void AsyncNodeType::ChooseAfterBackgroundWork(const NodeExecutionContext&, bool succeeded, ExecutionChoice& choice)
{
    choice.Choose(succeeded ? kExecSuccess.name : kExecFailed.name);
}

bool AsyncNodeType::StartWork(const NodeExecutionContext& context, BackgroundTasks::Work work)
{
    if (!context.node)
        return false;
    if (context.backgroundWork)
    {
        if (!context.backgroundWork->StartBackgroundTask(context.flow, context.node->id, std::move(work)))
            return false;
        if (context.choice && !context.choice->chosen)
            context.ChooseOutput(kExecContinue.name);
        return true;
    }
    BackgroundTasks::Finish finish = work();
    if (finish && context.sessionState)
        finish(*context.sessionState);
    return true;
}
