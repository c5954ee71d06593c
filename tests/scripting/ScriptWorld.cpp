#include "scripting/ScriptWorld.h"

#include "core/Logger.h"
#include "nodes/BuiltinNodes.h"

namespace fs = std::filesystem;

ScriptWorld::ScriptWorld()
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    fs::create_directories(FlowsDir());
    fs::create_directories(CacheDir());
    registry.Initialize(BuiltinNodeTable());
    auto engine = std::make_unique<LuauScriptExecutor>();
    scripts = engine.get();
    executor.SetScriptExecutor(std::move(engine));
    executor.Initialize(&registry, &config);
}

Flow& ScriptWorld::NewFlow(const std::string& id)
{
    auto flow = std::make_unique<Flow>();
    flow->name = id;
    flow->directory = (fs::path(FlowsDir()) / id).string();
    flow->file = (fs::path(flow->directory) / "flow.json").string();
    fs::create_directories(flow->directory);
    m_Flows.push_back(std::move(flow));
    return *m_Flows.back();
}

FlowNode& ScriptWorld::AddNode(Flow& flow, int32_t id, const std::string& type, const Values& properties)
{
    FlowNode node;
    node.id = id;
    node.type = type;
    node.properties = properties;
    flow.AddNode(node);
    return *flow.FindNode(id);
}

void ScriptWorld::Exec(Flow& flow, int32_t from, const std::string& fromPin, int32_t to, const std::string& toPin)
{
    Data(flow, from, "exec_out_" + fromPin, to, "exec_in_" + toPin);
}

void ScriptWorld::Data(Flow& flow, int32_t from, const std::string& fromPin, int32_t to, const std::string& toPin)
{
    FlowLink link;
    link.id = flow.nextLinkId;
    link.fromNode = from;
    link.fromPin = fromPin;
    link.toNode = to;
    link.toPin = toPin;
    flow.AddLink(link);
}

bool ScriptWorld::Run(Flow& flow, int32_t startNodeId)
{
    return executor.ExecuteFromNode(&flow, startNodeId, FlowsDir(), CacheDir(), "");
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

bool ScriptWorld::RunScript(const std::string& script, Values& outputs, const Values& inputs, Flow* flow)
{
    if (!flow)
        flow = m_Flows.empty() ? &NewFlow() : m_Flows.front().get();
    scripts->SetFlowContext(&executor, flow, FlowsDir(), CacheDir());
    return scripts->Execute(script, inputs, outputs);
}

std::string ScriptWorld::ScriptError(const std::string& script, const Values& inputs)
{
    Values outputs;
    if (RunScript(script, outputs, inputs))
        return "(no error)";
    return scripts->GetLastError();
}
