// Executor overhead: a test loop node drives a body of two nodes (an addition and a session-state
// set, joined by data links) for N = 10,000, 100,000 and 1,000,000 iterations, once without a flow
// directory (the record kept in memory) and once with the record and flow.json written at the end.
// Prints the time per executed node (wall time of the run; building the registry and the flow is
// left out), how the time grows with N, and the peak resident memory; one JSON line last.
#include "BenchSupport.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Logger.h"
#include "engine/BuiltinNodeList.h"
#include "engine/BuiltinNodeType.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeRegistry.h"
#include "support/engine/TestNodeTypes.h"

namespace
{
// Adds its inputs A and B, as an arithmetic node does.
class BenchAddNodeType : public BuiltinNodeType
{
public:
    BenchAddNodeType()
        : BuiltinNodeType({.type = "BenchAdd",
                           .name = "Add",
                           .category = "Bench",
                           .inputs = {{"A", "number"}, {"B", "number"}},
                           .outputs = {{"Result", "number"}},
                           .executionInputs = {kExecIn},
                           .executionOutputs = {kExecOut},
                           .color = {1, 2, 3}})
    {
    }
    bool Execute(const NodeExecutionContext& context) override
    {
        // The leading "0" keeps std::stod from throwing on empty text: "" is read as "0", while
        // "7" becomes "07", which is still 7.
        const double sum = std::stod("0" + context.GetInput("A", "0")) + std::stod("0" + context.GetInput("B", "0"));
        // std::to_string prints a double with six decimals, so 7 + 1 leaves here as "8.000000".
        context.SetOutput("Result", std::to_string(sum));
        return true;
    }
};

// On Linux ru_maxrss is in KiB and is a high-water mark for the whole process. It never falls, so
// a figure printed after one run also covers the runs before it.
long PeakRssKiB()
{
    // Zeroed first, so that a failing getrusage yields 0 and not a stray value.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Wires a ring: loop 1 starts node 2, node 2 starts node 3, and node 3 returns to the loop's
// Continue pin. The node ids are fixed because the links here and the start node in RunOnce refer
// to them.
Flow BuildFlow(long iterations)
{
    Flow flow;
    flow.name = "bench";
    auto node = [&](int32_t id, const char* type, std::map<std::string, std::string> properties) {
        FlowNode n;
        n.id = id;
        n.type = type;
        n.properties = std::move(properties);
        flow.AddNode(n);
    };
    auto link = [&](int32_t from, const char* fromPin, int32_t to, const char* toPin) {
        FlowLink l;
        // Nothing in this function advances nextLinkId, so distinct link ids rest on AddLink doing
        // it.
        l.id = flow.nextLinkId;
        l.fromNode = from;
        l.fromPin = fromPin;
        l.toNode = to;
        l.toPin = toPin;
        flow.AddLink(l);
    };
    node(1, "TestLoop", {{"Count", std::to_string(iterations)}});
    // B has no link and is set as a property; A arrives over the link from the loop's Index.
    node(2, "BenchAdd", {{"B", "1"}});
    node(3, "SessionStateSet", {{"Key", "sum"}});
    link(1, "exec_out_Do", 2, "exec_in_In");
    link(2, "exec_out_Out", 3, "exec_in_In");
    link(3, "exec_out_Out", 1, "exec_in_Continue");
    link(1, "Index", 2, "A");
    link(2, "Result", 3, "Value");
    return flow;
}

struct Measurement
{
    double seconds = 0.0;
    // Read from the run's own record, not derived from N.
    int nodes = 0;
};

// Each call builds its own registry, executor and flow, so no execution history carries over from
// one size to the next.
Measurement RunOnce(long iterations, const std::string& directory)
{
    NodeRegistry registry;
    registry.Initialize(EngineNodeEntries());
    // The name registered with the handler must match the type string BuildFlow gives its nodes,
    // here "TestLoop" and below "BenchAdd".
    registry.RegisterNodeDefinition(std::make_shared<NodeDefinition>(TestLoopNodeType::Definition()));
    registry.RegisterExecutionHandler("TestLoop", std::make_shared<TestLoopNodeType>());
    auto add = std::make_shared<BenchAddNodeType>();
    registry.RegisterNodeDefinition(std::make_shared<NodeDefinition>(add->GetDefinition()));
    registry.RegisterExecutionHandler("BenchAdd", add);

    FlowExecutor executor;
    // The executor is handed a plain pointer. The registry is declared before it and so is
    // destroyed after it.
    executor.Initialize(&registry, nullptr);
    Flow flow = BuildFlow(iterations);
    flow.directory = directory;
    if (!directory.empty())
        std::filesystem::create_directories(directory);

    const auto start = std::chrono::steady_clock::now();
    static_cast<void>(executor.ExecuteFromNode(&flow, 1, RunPaths(), "")); // timed only
    Measurement m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read after the clock has stopped. back() needs an entry, so this relies on the run having
    // added its record to the history.
    m.nodes = flow.executionHistory.back().nodeCount;
    return m;
}
}

int main()
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    const std::filesystem::path base = std::filesystem::temp_directory_path() / "vesk_bench_executor";
    // The directory name is the same on each start, so leftovers of an interrupted run are cleared
    // before measuring.
    std::filesystem::remove_all(base);

    const long sizes[] = {10000, 100000, 1000000};
    std::string json = "{\"benchmark\": \"executor\"";
    // The memory-only runs go first: the peak never falls, so the other order would mix the cost
    // of saving into their figures.
    for (const bool withRecordFile : {false, true})
    {
        std::printf("%s\n", withRecordFile ? "Run with its record written (state.json, flow.json):"
                                           : "Run without a flow directory (record kept in memory only):");
        // Reset for each mode, so the smallest size prints no ratio and the two modes are never
        // compared with each other.
        double previous = 0.0;
        for (long n : sizes)
        {
            const std::string directory = withRecordFile ? (base / ("n" + std::to_string(n))).string() : "";
            const Measurement m = RunOnce(n, directory);
            std::printf("  N=%8ld  nodes=%8d  total=%8.3f s  per node=%7.3f us", n, m.nodes, m.seconds,
                        m.seconds * 1e6 / m.nodes);
            // Each size is ten times the one before, so a ratio near 10 means linear growth: 0.05
            // s followed by 0.5 s prints 10.00. Quadratic growth would tend towards 100.
            if (previous > 0.0)
                std::printf("  time(10N)/time(N)=%5.2f", m.seconds / previous);
            std::printf("  peak RSS=%ld MiB\n", PeakRssKiB() / 1024);
            char figure[160];
            std::snprintf(figure, sizeof(figure), ", \"us_per_node_%s_%ld\": %.4f", withRecordFile ? "saved" : "memory",
                          n, m.seconds * 1e6 / m.nodes);
            // Each figure starts with its own comma; the object stays open until the last printf
            // adds the closing brace.
            json += figure;
            previous = m.seconds;
        }
    }
    std::filesystem::remove_all(base);
    std::printf("%s, \"peak_rss_mib\": %ld, \"load_average\": %.2f}\n", json.c_str(), PeakRssKiB() / 1024,
                bench::LoadAverage());
    return 0;
}
