// Runs chains of N nodes through the executor and reports the processor time per executed node and
// how the run time grows with N. A chain is TriggerFlow, then SessionStateGet and SessionStateSet
// nodes alternating on execution links, each Set taking its Value over a data link from the Get
// before it (the first Set from a property), then Success. The flow has no directory, so the run
// keeps its record in memory: saving flow.json and the record is left out (bench_flow_io measures
// that), as are building the registry and the flow. Prints its figures as one JSON line last.
#include "BenchSupport.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/NodeRegistry.h"
#include "nodes/BuiltinNodes.h"

namespace
{
Flow BuildChain(int32_t nodes)
{
    Flow flow;
    flow.name = "chain";
    auto node = [&](int32_t id, const char* type) {
        FlowNode n;
        n.id = id;
        n.type = type;
        if (n.type == "SessionStateSet")
            n.properties = {{"Key", "k" + std::to_string(id % 16)}, {"Value", "v"}};
        else if (n.type == "SessionStateGet")
            n.properties = {{"Key", "k" + std::to_string((id - 1) % 16)}};
        flow.AddNode(std::move(n));
    };
    auto link = [&](int32_t from, const char* fromPin, int32_t to, const char* toPin) {
        FlowLink l;
        l.id = flow.nextLinkId++;
        l.fromNode = from;
        l.fromPin = fromPin;
        l.toNode = to;
        l.toPin = toPin;
        flow.AddLink(std::move(l));
    };
    node(1, "TriggerFlow");
    for (int32_t id = 2; id < nodes; ++id)
    {
        const bool isSet = id % 2 == 0;
        node(id, isSet ? "SessionStateSet" : "SessionStateGet");
        link(id - 1, id == 2 ? "exec_out_Trigger" : "exec_out_Out", id, "exec_in_In");
        if (isSet && id > 2)
            link(id - 1, "Value", id, "Value");
    }
    node(nodes, "Success");
    link(nodes - 1, "exec_out_Out", nodes, "exec_in_In");
    return flow;
}

double RunSeconds(int32_t nodes, int* executed)
{
    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());
    FlowExecutor executor;
    executor.Initialize(&registry, nullptr);
    Flow flow = BuildChain(nodes);
    // Processor time of this thread: other work on a busy machine then shifts the figures less.
    const double start = bench::ThreadSeconds();
    executor.ExecuteFromNode(&flow, 1, RunPaths(), "");
    const double seconds = bench::ThreadSeconds() - start;
    *executed = executor.GetExecutedNodeCount();
    return seconds;
}
}

int main(int argc, char** argv)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    Logger::Instance().SetLevel(LogLevelError);
    if (argc > 1)
    {
        // One chain of the given length, for instruction counts under callgrind.
        int executed = 0;
        const double seconds = RunSeconds(std::atoi(argv[1]), &executed);
        std::printf("{\"nodes\": %d, \"us_per_node\": %.3f}\n", executed, seconds * 1e6 / executed);
        return 0;
    }
    const int32_t sizes[] = {1000, 10000, 100000};
    std::vector<double> perNode;
    std::vector<double> totals;
    for (int32_t n : sizes)
    {
        // The best of five runs, so a busy machine distorts the ratio less.
        double best = 1e300;
        int executed = 0;
        for (int attempt = 0; attempt < 5; ++attempt)
            best = std::min(best, RunSeconds(n, &executed));
        totals.push_back(best);
        perNode.push_back(best * 1e6 / executed);
        std::printf("chain of %6d nodes: %8.3f ms, %.3f us per executed node\n", n, best * 1e3, perNode.back());
    }
    std::printf("{\"benchmark\": \"chain\", \"us_per_node\": {\"1000\": %.3f, \"10000\": %.3f, \"100000\": %.3f}, "
                "\"ratio_10k_1k\": %.2f, \"ratio_100k_10k\": %.2f, \"load_average\": %.2f}\n",
                perNode[0], perNode[1], perNode[2], totals[1] / totals[0], totals[2] / totals[1], bench::LoadAverage());
    return 0;
}
