/*
 * Builds flows in memory over real directories and runs them with an executor that uses the
 * harness's own registry. The constructor prepares directories, paths, registry and executor in
 * that order. Tests then create a flow, add nodes and links, and run it from a chosen node. What a
 * run leaves is read from the "records" directory under the flow's directory.
 */
#include "support/engine/FlowHarness.h"

#include <algorithm>

#include "core/Logger.h"
#include "support/engine/TestNodeTypes.h"

FlowHarness::FlowHarness() : FlowHarness(EngineNodeEntries(), nullptr) {}

FlowHarness::FlowHarness(const std::vector<BuiltinNodeEntry>& builtins, ConfigManager* settings)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    std::filesystem::create_directories(m_Dir.Path() / "flows");
    std::filesystem::create_directories(m_Dir.Path() / "cache");
    pathManager.Configure(CacheDirectory(), FlowsDirectory());
    registry.Initialize(builtins);
    // The handlers keep a pointer to trace, which is declared before the registry and so is
    // destroyed after it.
    RegisterTestNodeTypes(registry, &trace);
    executor.Initialize(&registry, settings);
}

FlowHarness::~FlowHarness() = default;

Flow& FlowHarness::NewFlow(const std::string& id)
{
    auto flow = std::make_unique<Flow>();
    flow->name = id;
    flow->directory = (m_Dir.Path() / "flows" / id).string();
    std::filesystem::create_directories(flow->directory);
    // The vector owns pointers, so a Flow reference handed out earlier stays valid when more flows
    // are added.
    m_Flows.push_back(std::move(flow));
    return *m_Flows.back();
}

FlowNode& FlowHarness::AddNode(Flow& flow, int32_t id, const std::string& type,
                               const std::map<std::string, std::string>& properties)
{
    FlowNode node;
    node.id = id;
    node.type = type;
    node.properties = properties;
    flow.AddNode(node);
    return *flow.FindNode(id);
}

void FlowHarness::Exec(Flow& flow, int32_t from, const std::string& fromPin, int32_t to, const std::string& toPin)
{
    // "Out" to "In" links the pins "exec_out_Out" and "exec_in_In"; callers pass the names without
    // prefixes.
    Data(flow, from, "exec_out_" + fromPin, to, "exec_in_" + toPin);
}

void FlowHarness::Data(Flow& flow, int32_t from, const std::string& fromPin, int32_t to, const std::string& toPin)
{
    FlowLink link;
    link.id = flow.nextLinkId;
    link.fromNode = from;
    link.fromPin = fromPin;
    link.toNode = to;
    link.toPin = toPin;
    flow.AddLink(link);
}

RunOutcome FlowHarness::Run(Flow& flow, int32_t startNodeId, const std::string& source)
{
    return executor.ExecuteFromNode(&flow, startNodeId, Paths(), source);
}

std::vector<std::filesystem::path> FlowHarness::RecordDirectories(const Flow& flow) const
{
    std::vector<std::filesystem::path> directories;
    const std::filesystem::path records = std::filesystem::path(flow.directory) / "records";
    if (!std::filesystem::exists(records))
        return directories;
    // Records are directories; a flow saved again keeps a file beside them.
    for (const auto& entry : std::filesystem::directory_iterator(records))
        if (entry.is_directory())
            directories.push_back(entry.path());
    // Directory iteration has no fixed order. LastStateJson takes the last entry as the newest,
    // which holds as long as the directory names sort by time.
    std::sort(directories.begin(), directories.end());
    return directories;
}

std::string FlowHarness::LastStateJson(const Flow& flow) const
{
    const std::vector<std::filesystem::path> directories = RecordDirectories(flow);
    if (directories.empty())
        return "";
    return ReadFileText(directories.back() / "state.json");
}
