#pragma once

#include <map>
#include <string>

#include "core/RunPaths.h"

class ConfigManager;
class EnvironmentManager;
class Flow;
class FlowExecutor;
class NodeRegistry;
class SessionState;

// The engine that runs the scripts of script-backed custom nodes. The flow engine only talks to
// it through this interface; the Luau implementation lives with the scripting code and is handed
// to the executor with FlowExecutor::SetScriptExecutor.
class ScriptExecutor
{
public:
    virtual ~ScriptExecutor() = default;

    // The registry whose node types the scripts' node functions call.
    virtual void SetNodeRegistry(NodeRegistry* registry) = 0;
    // Creates the VM and installs the host bindings over the given session state.
    virtual void Initialize(SessionState* sessionState) = 0;
    virtual void SetAppSettings(ConfigManager* settings) = 0;
    virtual void SetEnvironment(EnvironmentManager* environment) = 0;
    // The run a script belongs to: what triggerWorkflow and FlowFile work against.
    virtual void SetFlowContext(FlowExecutor* executor, Flow* flow, const RunPaths& paths) = 0;

    // Runs the script file with the given inputs; fills outputs and returns true on success,
    // otherwise leaves its message in GetLastError.
    virtual bool ExecuteFile(const std::string& scriptPath, const std::map<std::string, std::string>& inputs,
                             std::map<std::string, std::string>& outputs) = 0;
    virtual std::string GetLastError() const = 0;

    // Makes the script running now, and every script started after it, fail with a message saying
    // the run was asked to stop. Safe to call from any thread, with or without a script running.
    virtual void RequestStop() = 0;
    // A new outermost run begins, on its thread: a stop request is lifted, and script files are
    // looked at afresh (within a run an engine may keep what it found and compiled).
    virtual void BeginRun() = 0;

    // The file of a script-backed node's script: the name in the flow's own "nodes" directory,
    // else in the flows directory's "nodes" directory; empty when neither exists.
    virtual std::string FindScriptFile(const std::string& flowDirectory, const std::string& flowsDirectory,
                                       const std::string& script)
    {
        return LocateScriptFile(flowDirectory, flowsDirectory, script);
    }

    // The lookup itself, without remembering anything.
    static std::string LocateScriptFile(const std::string& flowDirectory, const std::string& flowsDirectory,
                                        const std::string& script);
};
