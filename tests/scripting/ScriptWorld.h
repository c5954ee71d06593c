#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/ConfigManager.h"
#include "engine/NodeExecutionContext.h"
#include "scripting/LuauScriptExecutor.h"
#include "support/engine/FlowHarness.h"

// The flow harness with the built-in node types, settings and the Lua script engine, wired as the
// application wires them, plus script-backed node types and scripts run directly.
class ScriptWorld
{
public:
    using Values = std::map<std::string, std::string>;

    ScriptWorld();

    std::string FlowsDir() const { return harness.FlowsDirectory(); }
    std::string CacheDir() const { return harness.CacheDirectory(); }

    // A flow in <flows>/<id> that runs save to <flows>/<id>/flow.json.
    Flow& NewFlow(const std::string& id = "main");
    FlowNode& AddNode(Flow& flow, int32_t id, const std::string& type, const Values& properties = {})
    {
        return harness.AddNode(flow, id, type, properties);
    }
    void Exec(Flow& flow, int32_t from, const std::string& fromPin, int32_t to, const std::string& toPin = "In")
    {
        harness.Exec(flow, from, fromPin, to, toPin);
    }
    void Data(Flow& flow, int32_t from, const std::string& fromPin, int32_t to, const std::string& toPin)
    {
        harness.Data(flow, from, fromPin, to, toPin);
    }
    RunOutcome Run(Flow& flow, int32_t startNodeId) { return harness.Run(flow, startNodeId); }

    // A script-backed node type in the global nodes directory, with an "In" and an "Out" execution
    // pin, string pins of the given names, and the script as its file; loaded at once.
    void DefineScriptNode(const std::string& type, const std::vector<std::string>& inputs,
                          const std::vector<std::string>& outputs, const std::string& script);

    // The context of a script run directly as a node of `flow` during no run: the executor's
    // session state, settings, environment and directories.
    NodeExecutionContext ContextFor(Flow* flow);

    // Runs a script text directly, as the node of `flow` (the first flow made when null).
    Status RunScript(const std::string& script, Values& outputs, const Values& inputs = {}, Flow* flow = nullptr);
    // The same, for a script that is expected to fail: its error text.
    std::string ScriptError(const std::string& script, const Values& inputs = {});

    ConfigManager config;
    FlowHarness harness;
    TempDir& dir;
    NodeRegistry& registry;
    FlowExecutor& executor;
    LuauScriptExecutor* scripts = nullptr; // owned by the executor

private:
    Flow* m_FirstFlow = nullptr;
    RunPaths m_Paths;
};
