#pragma once

#include <map>
#include <string>

#include "core/Status.h"

class NodeRegistry;
struct NodeExecutionContext;

// The engine that runs the scripts of script-backed custom nodes. The flow engine only talks to
// it through this interface; the Luau implementation lives with the scripting code and is handed
// to the executor with FlowExecutor::SetScriptExecutor.
class ScriptExecutor
{
public:
    virtual ~ScriptExecutor() = default;

    // The registry whose node types the scripts' node functions call.
    virtual void SetNodeRegistry(NodeRegistry* registry) = 0;
    // Lets the engine open its VM and install the host bindings.
    virtual void Initialize() = 0;

    // Runs the script file with the given inputs as the node of `context`, whose run (flow,
    // session state, settings, environment, directories, executor) the script's bindings work
    // against; fills outputs on success, otherwise the failure says why (a script error, a file
    // that cannot be read, a stopped run).
    virtual Status ExecuteFile(const NodeExecutionContext& context, const std::string& scriptPath,
                               const std::map<std::string, std::string>& inputs,
                               std::map<std::string, std::string>& outputs) = 0;

    // Makes the script running now, and every script started after it, fail with a message saying
    // the run was asked to stop. Safe to call from any thread, with or without a script running.
    virtual void RequestStop() = 0;
    // A new outermost run begins, on its thread: a stop request is lifted, and script files are
    // looked at afresh (within a run an engine may keep what it found and compiled).
    virtual void BeginRun() = 0;

    // The file of a script-backed node's script: the name in the flow's own "nodes" directory,
    // else in the flows directory's "nodes" directory; empty when neither exists.
    virtual std::string FindScriptFile(const NodeExecutionContext& context, const std::string& script);

    // The lookup itself, without remembering anything.
    static std::string LocateScriptFile(const std::string& flowDirectory, const std::string& flowsDirectory,
                                        const std::string& script);
};
