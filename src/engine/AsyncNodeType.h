#pragma once

#include "engine/BuiltinNodeType.h"
#include "engine/FlowExecutor.h"

// A node type whose work runs on a thread of its own during a run. Its "Continue" links are
// followed at once; once they are done the run waits for the work, applies its finishing step on
// the run's thread and follows "Success" or "Failed" (or what ChooseAfterBackgroundWork picks).
class AsyncNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;

protected:
    // The work must not touch the session state or the node: it returns the finishing step that
    // does. Outside a run (a script calling the node) the work and its finishing step run at once
    // on this thread. False when no worker thread could be started; nothing is left pending then.
    static bool StartWork(const NodeExecutionContext& context, FlowExecutor::BackgroundWork work);
};
