#pragma once

#include <string_view>

#include "engine/BuiltinNodeType.h"
#include "engine/FlowExecutor.h"

struct ExecutionChoice;

// A node type whose work runs on a thread of its own during a run. Its running output is followed
// at once; once those links are done the run waits for the work, applies its finishing step on
// the run's thread and follows the succeeded or failed output (or what ChooseAfterBackgroundWork
// picks).
class AsyncNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;

    // The execution outputs of every asynchronous node.
    static constexpr std::string_view kRunningOutput = "Continue";
    static constexpr std::string_view kSucceededOutput = "Success";
    static constexpr std::string_view kFailedOutput = "Failed";

    // The work this node started has ended and its finishing step has run: which outputs to follow
    // now. By default the succeeded output when the work succeeded, else the failed one.
    virtual void ChooseAfterBackgroundWork(const NodeExecutionContext& context, bool succeeded,
                                           ExecutionChoice& choice);

protected:
    // The work must not touch the session state or the node: it returns the finishing step that
    // does. During a run the node's running output follows meanwhile, unless the node chooses
    // another. Outside a run (a script calling the node) the work and its finishing step run at
    // once on this thread. False when no worker thread could be started; nothing is left pending then.
    static bool StartWork(const NodeExecutionContext& context, FlowExecutor::BackgroundWork work);
};
