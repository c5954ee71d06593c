#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/PathManager.h"
#include "engine/BuiltinNodeList.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/NodeRegistry.h"
#include "engine/RunHost.h"
#include "support/TempDir.h"

class ConfigManager;

// A flows directory in a temporary directory, a registry with the built-in and test node types
// (see TestNodeTypes.h) and an executor: build flows in code, run them, read what they left.
class FlowHarness
{
public:
    FlowHarness();
    // With other built-in node types (and the test types) and the application settings.
    FlowHarness(const std::vector<BuiltinNodeEntry>& builtins, ConfigManager* settings);
    ~FlowHarness();

    // A new flow saved in <flows>/<id>, so runs can write its records and history.
    Flow& NewFlow(const std::string& id = "testflow");
    FlowNode& AddNode(Flow& flow, int32_t id, const std::string& type,
                      const std::map<std::string, std::string>& properties = {});
    // An execution link "exec_out_<fromPin>" -> "exec_in_<toPin>".
    void Exec(Flow& flow, int32_t from, const std::string& fromPin, int32_t to, const std::string& toPin = "In");
    void Data(Flow& flow, int32_t from, const std::string& fromPin, int32_t to, const std::string& toPin);

    RunOutcome Run(Flow& flow, int32_t startNodeId, const std::string& source = "");

    // The record directories written for the flow, and the newest state.json as JSON text.
    std::vector<std::filesystem::path> RecordDirectories(const Flow& flow) const;
    std::string LastStateJson(const Flow& flow) const;

    std::string FlowsDirectory() const { return m_Dir.Path() / "flows"; }
    std::string CacheDirectory() const { return m_Dir.Path() / "cache"; }
    RunPaths Paths() const { return {FlowsDirectory(), CacheDirectory()}; }

    TempDir m_Dir;
    std::vector<int32_t> trace;
    NodeRegistry registry;
    FlowExecutor executor;
    // The harness's directories, and a run host over them and the executor, as the application
    // hands them to its triggers.
    PathManager pathManager;
    ExecutorRunHost runHost{executor, pathManager};

private:
    std::vector<std::unique_ptr<Flow>> m_Flows;
};
