// Loop cost: DoN over N iterations, and Foreach, LoopJsonArray and LoopCsvEntries over a collection
// of N elements, each with an empty body, run through the executor for N = 10,000, 100,000 and
// 1,000,000 (thread CPU time, the fastest of five runs). An iteration must cost the same whatever
// the size of the collection, so time(10N)/time(N) stays near 10. Each is measured in a flow
// (executor included), as the loop node alone, and as the node's re-entries alone (without the
// start, which parses the collection once). Beside them, in the same run, one node of bench_chain's
// 100,000-node chain: an iteration in a flow should cost at most twice that node. Building the
// registry and the flows is left out. Prints one line per run, then every figure as one JSON line.
#include "BenchChain.h"
#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/LoopNodeType.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeRegistry.h"
#include "engine/SessionState.h"
#include "nodes/BuiltinNodes.h"

namespace
{
constexpr int kRepeats = 5;

// TriggerFlow 1 -> loop node 2, nothing on its Do or Continue outputs.
Flow BuildFlow(const std::string& loopType, const std::string& property, const std::string& value)
{
    Flow flow;
    flow.name = "bench";
    FlowNode trigger;
    trigger.id = 1;
    trigger.type = "TriggerFlow";
    flow.AddNode(trigger);
    FlowNode loop;
    loop.id = 2;
    loop.type = loopType;
    loop.properties[property] = value;
    flow.AddNode(loop);
    FlowLink link;
    link.id = 1;
    link.fromNode = 1;
    link.fromPin = "exec_out_Trigger";
    link.toNode = 2;
    link.toPin = "exec_in_In";
    flow.AddLink(link);
    return flow;
}

// The CSV data of N one-cell rows.
std::string CsvDataText(long n)
{
    std::string text = "{\"headers\":[\"n\"],\"rows\":[";
    for (long i = 0; i < n; ++i)
    {
        if (i > 0)
            text += ',';
        text += "[\"" + std::to_string(i) + "\"]";
    }
    return text + "]}";
}

std::string ArrayText(long n)
{
    std::string text = "[";
    for (long i = 0; i < n; ++i)
    {
        if (i > 0)
            text += ',';
        text += std::to_string(i);
    }
    return text + "]";
}

double RunSeconds(const NodeRegistry& registry, Flow flow)
{
    FlowExecutor executor;
    executor.Initialize(const_cast<NodeRegistry*>(&registry), nullptr);
    const double start = bench::ThreadSeconds();
    static_cast<void>(executor.ExecuteFromNode(&flow, 1, RunPaths(), "")); // timed only
    return bench::ThreadSeconds() - start;
}

// Processor time per executed node of the chain (the fastest of a few runs).
double ChainNodeSeconds(const NodeRegistry& registry, int32_t nodes)
{
    double best = 1e300;
    for (int repeat = 0; repeat < kRepeats; ++repeat)
    {
        FlowExecutor executor;
        executor.Initialize(const_cast<NodeRegistry*>(&registry), nullptr);
        Flow flow = bench::BuildChain(nodes);
        const double start = bench::ThreadSeconds();
        static_cast<void>(executor.ExecuteFromNode(&flow, 1, RunPaths(), "")); // timed only
        best = std::min(best, (bench::ThreadSeconds() - start) / executor.GetExecutedNodeCount());
    }
    return best;
}

enum class Measure
{
    Flow,     // the whole run through the executor
    Node,     // the loop node alone: its start (which parses a collection), then its re-entries
    Advances, // only the loop node's re-entries: the cost of one iteration proper
};

// The loop node alone, without the executor: one start, then re-entries until it is done.
double NodeOnlySeconds(const NodeRegistry& registry, Flow flow, bool advancesOnly)
{
    const auto loop = std::dynamic_pointer_cast<LoopNodeType>(registry.GetExecutionHandler(flow.nodes.at(1).type));
    SessionState state;
    std::string flowsDirectory;
    std::string cacheDirectory;
    std::string error;
    NodeExecutionContext context;
    context.node = &flow.nodes.at(1);
    context.flow = &flow;
    context.sessionState = &state;
    context.flowsDir = &flowsDirectory;
    context.cacheDir = &cacheDirectory;
    context.error = &error;
    double start = bench::ThreadSeconds();
    loop->ExecuteLoop(context, LoopNodeType::LoopEntry::Start);
    if (advancesOnly)
        start = bench::ThreadSeconds();
    while (loop->HasMoreIterations(state, 2))
        loop->ExecuteLoop(context, LoopNodeType::LoopEntry::Next);
    return bench::ThreadSeconds() - start;
}
}

// With a loop type as argument (DoN, Foreach, LoopJsonArray, LoopCsvEntries) only that one runs.
int main(int argc, char** argv)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());

    const long sizes[] = {10000, 100000, 1000000};
    constexpr long kCompared = 100000; // iterations set beside a chain of as many nodes
    const double loadBefore = bench::LoadAverage();
    const double chainNodeUs = ChainNodeSeconds(registry, static_cast<int32_t>(kCompared)) * 1e6;
    std::printf("chain of %ld nodes: %6.3f us per executed node\n", kCompared, chainNodeUs);
    std::string json = "{\"benchmark\":\"loops\"";
    std::string versusChain;
    for (const char* type : {"DoN", "Foreach", "LoopJsonArray", "LoopCsvEntries"})
    {
        if (argc > 1 && std::string(argv[1]) != type)
            continue;
        for (const Measure measure : {Measure::Flow, Measure::Node, Measure::Advances})
        {
            const char* suffix = measure == Measure::Flow   ? ""
                                 : measure == Measure::Node ? "_node_only"
                                                            : "_advances_only";
            const std::string name = std::string(type) + (measure == Measure::Flow   ? " in a flow"
                                                          : measure == Measure::Node ? " node only"
                                                                                     : " advances");
            double previous = 0.0;
            std::string figures;
            for (long n : sizes)
            {
                const std::string kind = type;
                const Flow flow = kind == "Foreach"          ? BuildFlow(type, "Collection", ArrayText(n))
                                  : kind == "LoopJsonArray"  ? BuildFlow(type, "Data", ArrayText(n))
                                  : kind == "LoopCsvEntries" ? BuildFlow(type, "Data", CsvDataText(n))
                                                             : BuildFlow(type, "N", std::to_string(n));
                const auto run = [&] {
                    return measure == Measure::Flow ? RunSeconds(registry, flow)
                                                    : NodeOnlySeconds(registry, flow, measure == Measure::Advances);
                };
                // The fastest of a few runs: the machine may be busy with other work.
                double seconds = run();
                for (int repeat = 1; repeat < kRepeats; ++repeat)
                    seconds = std::min(seconds, run());
                const double perIteration = seconds * 1e6 / static_cast<double>(n);
                std::printf("%-18s N=%8ld  total=%7.3f s  per iteration=%6.3f us", name.c_str(), n, seconds,
                            perIteration);
                char entry[160];
                std::snprintf(entry, sizeof entry, "%s\"n%ld_us_per_iteration\":%.4f", figures.empty() ? "" : ",", n,
                              perIteration);
                figures += entry;
                if (previous > 0.0)
                {
                    std::printf("  time(10N)/time(N)=%5.2f", seconds / previous);
                    std::snprintf(entry, sizeof entry, ",\"ratio_%ld\":%.3f", n, seconds / previous);
                    figures += entry;
                }
                if (measure == Measure::Flow && n == kCompared)
                {
                    std::printf("  %.2fx one chain node", perIteration / chainNodeUs);
                    std::snprintf(entry, sizeof entry, "%s\"%s\":%.2f", versusChain.empty() ? "" : ",", type,
                                  perIteration / chainNodeUs);
                    versusChain += entry;
                }
                std::printf("\n");
                previous = seconds;
            }
            json += ",\"" + std::string(type) + suffix + "\":{" + figures + "}";
        }
    }
    const double load = (loadBefore + bench::LoadAverage()) / 2;
    std::printf("%s,\"chain_us_per_node\":%.4f,\"iteration_vs_chain_node\":{%s},"
                "\"iteration_vs_chain_node_goal\":2,\"load_average\":%.2f}\n",
                json.c_str(), chainNodeUs, versusChain.c_str(), load);
    return 0;
}
