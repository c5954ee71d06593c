#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ConfigManager.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/NodeRegistry.h"
#include "scripting/LuauScriptExecutor.h"
#include "support/TempDir.h"

// A flows directory in a temporary directory, the built-in node types, settings and a flow
// executor with the Lua script engine, wired as the application wires them.
class ScriptWorld
{
public:
    using Values = std::map<std::string, std::string>;

    ScriptWorld();

    std::string FlowsDir() const { return (dir.Path() / "flows").string(); }
    std::string CacheDir() const { return (dir.Path() / "cache").string(); }

    // A flow saved in <flows>/<id> (empty), so runs can write records and history there.
    Flow& NewFlow(const std::string& id = "main");
    FlowNode& AddNode(Flow& flow, int32_t id, const std::string& type, const Values& properties = {});
    void Exec(Flow& flow, int32_t from, const std::string& fromPin, int32_t to, const std::string& toPin = "In");
    void Data(Flow& flow, int32_t from, const std::string& fromPin, int32_t to, const std::string& toPin);
    bool Run(Flow& flow, int32_t startNodeId);

    // A script-backed node type in the global nodes directory, with an "In" and an "Out" execution
    // pin, string pins of the given names, and the script as its file; loaded at once.
    void DefineScriptNode(const std::string& type, const std::vector<std::string>& inputs,
                          const std::vector<std::string>& outputs, const std::string& script);

    // Runs a script text directly, as the node of `flow` (the first flow made when null).
    bool RunScript(const std::string& script, Values& outputs, const Values& inputs = {}, Flow* flow = nullptr);
    // The same, for a script that is expected to fail: its error text.
    std::string ScriptError(const std::string& script, const Values& inputs = {});

    TempDir dir;
    ConfigManager config;
    NodeRegistry registry;
    FlowExecutor executor;
    LuauScriptExecutor* scripts = nullptr; // owned by the executor

private:
    std::vector<std::unique_ptr<Flow>> m_Flows;
};
