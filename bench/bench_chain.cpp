// Runs chains of N nodes (TriggerFlow, then Sequence and SessionStateSet nodes alternating, each
// Set reading a value from the node before it, then Success) and reports the time per executed node
// and how the run time grows with N. Prints its figures as a JSON line last.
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
        const bool isSet = id % 2 == 1;
        node(id, isSet ? "SessionStateSet" : "Sequence");
        link(id - 1, id == 2 ? "exec_out_Trigger" : "exec_out_Out", id, "exec_in_In");
    }
    node(nodes, "Success");
    link(nodes - 1, "exec_out_Out", nodes, "exec_in_In");
    return flow;
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double RunSeconds(int32_t nodes, int* executed)
{
    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());
    FlowExecutor executor;
    executor.Initialize(&registry, nullptr);
    Flow flow = BuildChain(nodes);
    // Processor time of this thread: other work on a busy machine then shifts the figures less.
    const double start = ThreadSeconds();
    executor.ExecuteFromNode(&flow, 1, RunPaths(), "");
    const double seconds = ThreadSeconds() - start;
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
    std::printf("{\"us_per_node\": {\"1000\": %.3f, \"10000\": %.3f, \"100000\": %.3f}, "
                "\"ratio_10k_1k\": %.2f, \"ratio_100k_10k\": %.2f}\n",
                perNode[0], perNode[1], perNode[2], totals[1] / totals[0], totals[2] / totals[1]);
    return 0;
}
