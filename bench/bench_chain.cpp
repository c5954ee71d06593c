// Runs chains of N nodes through the executor and reports the processor time per executed node and
// how the run time grows with N. A chain is TriggerFlow, then SessionStateGet and SessionStateSet
// nodes alternating on execution links, each Set taking its Value over a data link from the Get
// before it (the first Set from a property), then Success (BenchChain.h). The flow has no
// directory, so the run keeps its record in memory: saving flow.json and the record is left out
// (bench_flow_io measures that), as are building the registry and the flow. Prints its figures as
// one JSON line last.
#include "BenchChain.h"
#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/NodeRegistry.h"
#include "nodes/BuiltinNodes.h"

namespace
{
double RunSeconds(int32_t nodes, int* executed)
{
    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());
    FlowExecutor executor;
    executor.Initialize(&registry, nullptr);
    Flow flow = bench::BuildChain(nodes);
    // Processor time of this thread: other work on a busy machine then shifts the figures less.
    const double start = bench::ThreadSeconds();
    static_cast<void>(executor.ExecuteFromNode(&flow, 1, RunPaths(), "")); // timed only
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
