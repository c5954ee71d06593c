#pragma once

#include "engine/BackgroundTasks.h"
#include "engine/BuiltinNodeType.h"

struct ExecutionChoice;

// A node type whose work runs on a thread of its own during a run. Its kExecContinue output is
// followed at once; once those links are done the run waits for the work, applies its finishing
// step on the run's thread and follows kExecSuccess or kExecFailed (or what
// ChooseAfterBackgroundWork picks).
class AsyncNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;

    // The work this node started has ended and its finishing step has run: which outputs to follow
    // now. By default kExecSuccess when the work succeeded, else kExecFailed. A failure written to
    // the context's error slot here fails the node for the run, as one reported by Execute does.
    virtual void ChooseAfterBackgroundWork(const NodeExecutionContext& context, bool succeeded,
                                           ExecutionChoice& choice);

protected:
    // The work must not touch the session state or the node: it returns the finishing step that
    // does. During a run kExecContinue follows meanwhile, unless the node chooses another output.
    // Outside a run (a script calling the node) the work and its finishing step run at once on
    // this thread. False when no worker thread could be started; nothing is left pending then.
    static bool StartWork(const NodeExecutionContext& context, BackgroundTasks::Work work);
};
