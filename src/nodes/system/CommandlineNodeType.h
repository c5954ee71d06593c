#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "engine/AsyncNodeType.h"

class SessionState;

// Runs one shell command per execution on a worker thread. The flow goes on along "Continue" at
// once; once the command has ended, along "Success" (exit code 0) or "Failed", a failure the run
// records (and one it fails on, unless "Failed" has links). A stop of the run kills the command
// with everything it started. Output lines go to
// the application log. The node's state lives in the session under "cmdline_<flow>_<id>_running",
// "_completed", "_continue_fired" and "_exitcode", so a node never runs two commands at once.
class CommandlineNodeType : public BuiltinNode<CommandlineNodeType, AsyncNodeType>
{
public:
    static NodeDefinition Definition();

    bool Execute(const NodeExecutionContext& context) override;
    void ChooseAfterBackgroundWork(const NodeExecutionContext& context, bool succeeded,
                                   ExecutionChoice& choice) override;

    // Runs the command to its end on this thread, calling onLine with every non-empty output line
    // (each stream assembled on its own; one trailing carriage return dropped) and with the message
    // of a set-up failure. Returns the exit code, or -1 when the command could not be started.
    // With a stop flag the command runs in a process group of its own, killed whole once the flag
    // is set (the exit code is then 128 + SIGKILL).
    static int RunProcess(const std::string& command, const std::function<void(const std::string&)>& onLine,
                          const std::atomic<bool>* stop = nullptr);

    // The prefix of the node's session keys: "cmdline_" + the flow's id + "_" + the node id, or
    // "cmdline_" + the node id for a flow without a name or directory.
    static std::string KeyPrefix(const NodeExecutionContext& context);
};
