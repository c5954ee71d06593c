/*
 * Sets up flows and Lua scripts that share one executor. Flows run through the harness, while
 * script texts go straight to the engine with a context that points at the same session state,
 * registry and settings. Script-backed node types are written as files and then loaded into that
 * registry.
 */
#include "scripting/ScriptWorld.h"

#include <filesystem>
#include <memory>

#include "nodes/BuiltinNodes.h"

// The initialisers depend on the declaration order in the class: config exists before harness
// takes its address, and harness before the references are bound to its members.
ScriptWorld::ScriptWorld()
    : harness(BuiltinNodeTable(), &config),
      dir(harness.m_Dir),
      registry(harness.registry),
      executor(harness.executor),
      m_Paths(harness.Paths())
{
    auto engine = std::make_unique<LuauScriptExecutor>();
    // Taken before the move, which leaves engine null.
    scripts = engine.get();
    executor.SetScriptExecutor(std::move(engine));
}

Flow& ScriptWorld::NewFlow(const std::string& id)
{
    Flow& flow = harness.NewFlow(id);
    flow.file = (std::filesystem::path(flow.directory) / "flow.json").string();
    // Later flows leave the default flow of RunScript unchanged.
    if (!m_FirstFlow)
        m_FirstFlow = &flow;
    return flow;
}

void ScriptWorld::DefineScriptNode(const std::string& type, const std::vector<std::string>& inputs,
                                   const std::vector<std::string>& outputs, const std::string& script)
{
    std::string yaml = "type: " + type + "\nname: " + type + "\ncategory: Scripts\nscript: " + type + ".lua\n";
    yaml += "executionInputs:\n  - name: In\nexecutionOutputs:\n  - name: Out\n";
    const auto pins = [&yaml](const char* key, const std::vector<std::string>& names) {
        if (names.empty())
            return;
        yaml += std::string(key) + ":\n";
        for (const std::string& name : names)
            yaml += "  - name: " + name + "\n    type: string\n";
    };
    pins("inputs", inputs);
    pins("outputs", outputs);
    dir.WriteFile("flows/nodes/" + type + ".yaml", yaml);
    dir.WriteFile("flows/nodes/" + type + ".lua", script);
    registry.LoadCustomNodes(FlowsDir(), "");
}

Status ScriptWorld::RunScript(const std::string& script, Values& outputs, const Values& inputs, Flow* flow)
{
    // NewFlow records the flow it makes, so the next call without a flow reuses it.
    if (!flow)
        flow = m_FirstFlow ? m_FirstFlow : &NewFlow();
    return scripts->Execute(ContextFor(flow), script, inputs, outputs);
}

NodeExecutionContext ScriptWorld::ContextFor(Flow* flow)
{
    // The context holds pointers into this object, so it must not outlive it.
    NodeExecutionContext context;
    context.flow = flow;
    context.sessionState = &executor.GetSessionState();
    context.scriptExecutor = scripts;
    context.registry = &registry;
    context.config = &config;
    context.environment = &executor.GetFlowEnvironment();
    context.flowsDir = &m_Paths.flowsDirectory;
    context.cacheDir = &m_Paths.cacheDirectory;
    context.executor = &executor;
    return context;
}

std::string ScriptWorld::ScriptError(const std::string& script, const Values& inputs)
{
    Values outputs;
    const Status status = RunScript(script, outputs, inputs);
    return status ? "(no error)" : status.Error();
}
