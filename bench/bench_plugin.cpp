// Plugin node cost: a DoN loop whose body is ten nodes in a row, each adding DoN's Current and 3
// into its Result: the plugin node "Bench.Add" (a C plugin loaded through the plugin manager)
// beside a node type compiled into the program that does the same work the same way (inputs read
// as text and converted with stod, the sum written with "%g", as a stream writes a double). 10,000 iterations
// make 100,000 calls of the node measured. A node's cost per call is what a loop costs beyond the
// same loop with ten nodes that do nothing, over 100,000, so the executor's walk and each run's
// fixed work (the record) are left out; loading the plugin is left out too. (A built-in data node
// such as MathAdd runs once per run, not once per iteration, so it cannot serve as the peer.)
// Thread CPU time, the fastest of seven runs. Prints one JSON line last.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "BenchFlows.h"
#include "BenchSupport.h"
#include "core/Logger.h"
#include "engine/BuiltinNodeType.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeRegistry.h"
#include "nodes/BuiltinNodes.h"
#include "plugins/PluginManager.h"

namespace
{
namespace fs = std::filesystem;
constexpr int kRepeats = 7;
constexpr int kChain = 10;
constexpr long kIterations = 10000;

NodeDefinition StepDefinition(const char* type)
{
    return {.type = type,
            .name = type,
            .category = "Bench",
            .inputs = {{"A", "number"}, {"B", "number"}},
            .outputs = {{"Result", "number"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut}};
}

double ReadNumber(const std::string& text)
{
    if (text.empty())
        return 0.0;
    try
    {
        return std::stod(text);
    }
    catch (const std::exception&)
    {
        return 0.0;
    }
}

// What Bench.Add does, compiled into the program.
class NativeAddNodeType : public BuiltinNodeType
{
public:
    NativeAddNodeType() : BuiltinNodeType(StepDefinition("Bench.NativeAdd")) {}
    bool Execute(const NodeExecutionContext& context) override
    {
        const double a = ReadNumber(context.GetInput("A", ""));
        const double b = ReadNumber(context.GetInput("B", ""));
        char text[64];
        std::snprintf(text, sizeof(text), "%g", a + b);
        context.SetOutput("Result", text);
        return true;
    }
};

class NoopNodeType : public BuiltinNodeType
{
public:
    NoopNodeType() : BuiltinNodeType(StepDefinition("Bench.Noop")) {}
    bool Execute(const NodeExecutionContext&) override { return true; }
};

Flow BuildFlow(const char* type, const std::string& directory)
{
    Flow flow;
    flow.name = "bench";
    flow.directory = directory;
    bench::FlowBuilder build(flow);
    const auto node = [&](int id, const char* nodeType, std::map<std::string, std::string> properties = {}) {
        build.Node(id, nodeType, std::move(properties));
    };
    const auto link = [&](int from, const std::string& fromPin, int to, const std::string& toPin) {
        build.Link(from, fromPin, to, toPin);
    };
    node(1, "TriggerFlow");
    node(2, "DoN", {{"N", std::to_string(kIterations)}});
    link(1, "exec_out_Trigger", 2, "exec_in_In");
    int previous = 2;
    for (int i = 0; i < kChain; ++i)
    {
        const int id = 10 + i;
        node(id, type, {{"B", "3"}});
        link(previous, previous == 2 ? "exec_out_Do" : "exec_out_Out", id, "exec_in_In");
        link(2, "Current", id, "A");
        previous = id;
    }
    return flow;
}

// Seconds of one run; negative when the run failed.
double RunSeconds(NodeRegistry& registry, const char* type, const fs::path& root)
{
    Flow flow = BuildFlow(type, (root / "flows/bench").string());
    FlowExecutor executor;
    executor.Initialize(&registry, nullptr);
    const RunPaths paths{(root / "flows").string(), (root / "cache").string()};
    const double start = bench::ThreadSeconds();
    const RunOutcome outcome = executor.ExecuteFromNode(&flow, 1, paths, "");
    const double seconds = bench::ThreadSeconds() - start;
    if (!outcome || executor.GetExecutedNodeCount() < kIterations * kChain)
    {
        std::fprintf(stderr, "run of %s failed: %s\n", type, outcome.error.c_str());
        return -1;
    }
    return seconds;
}
} // namespace

int main()
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    Logger::Instance().SetLevel(LogLevelError);
    const fs::path root = fs::temp_directory_path() / ("vesk-bench-plugin-" + std::to_string(::getpid()));
    fs::create_directories(root / "plugins/bench_add");
    fs::create_directories(root / "flows/bench");
    fs::copy_file(VESK_BENCH_PLUGIN, root / "plugins/bench_add/bench_add.so");
    std::ofstream(root / "plugins/bench_add/plugin.json")
        << R"({"id":"bench_add","name":"Bench Add","version":"1","api_version":1})";

    int status = 0;
    {
        NodeRegistry registry;
        registry.Initialize(BuiltinNodeTable());
        registry.RegisterNodeDefinition(std::make_shared<const NodeDefinition>(StepDefinition("Bench.NativeAdd")));
        registry.RegisterExecutionHandler("Bench.NativeAdd", std::make_shared<NativeAddNodeType>());
        registry.RegisterNodeDefinition(std::make_shared<const NodeDefinition>(StepDefinition("Bench.Noop")));
        registry.RegisterExecutionHandler("Bench.Noop", std::make_shared<NoopNodeType>());
        PluginManager plugins;
        plugins.Initialize((root / "plugins").string(), (root / "cache").string(), (root / "flows").string());
        plugins.ScanAndLoadPlugins();
        plugins.RegisterPluginNodes(&registry);
        if (!registry.GetExecutionHandler("Bench.Add"))
        {
            std::printf("{\"error\":\"the bench plugin did not load\"}\n");
            status = 1;
        }
        else
        {
            // The three loops take turns, so a busy moment of the machine weighs on all of them.
            const char* const types[] = {"Bench.Noop", "Bench.NativeAdd", "Bench.Add"};
            double best[3] = {0, 0, 0};
            for (int repeat = 0; repeat < kRepeats && status == 0; ++repeat)
            {
                for (int i = 0; i < 3; ++i)
                {
                    const double seconds = RunSeconds(registry, types[i], root);
                    if (seconds < 0)
                        status = 1;
                    best[i] = repeat == 0 ? seconds : std::min(best[i], seconds);
                }
            }
            const double noop = best[0];
            const double native = best[1];
            const double plugin = best[2];
            if (status != 0)
                status = 1;
            else
            {
                const double calls = static_cast<double>(kIterations) * kChain;
                const double nativeUs = (native - noop) * 1e6 / calls;
                const double pluginUs = (plugin - noop) * 1e6 / calls;
                std::printf("%.0f calls: built-in node %.3f us per call, plugin node %.3f us per call (%.2fx)\n", calls,
                            nativeUs, pluginUs, pluginUs / nativeUs);
                std::printf("{\"benchmark\":\"plugin\",\"calls\":%.0f,\"builtin_node_us\":%.3f,\"plugin_node_us\":%.3f,"
                            "\"plugin_to_builtin\":%.2f,\"load_average\":%.2f}\n",
                            calls, nativeUs, pluginUs, pluginUs / nativeUs, bench::LoadAverage());
            }
        }
        plugins.Shutdown();
    }
    fs::remove_all(root);
    return status;
}
