// Loop cost: DoN over N iterations, and Foreach, LoopJsonArray and LoopCsvEntries over a collection
// of N elements, each with an empty
// body, run through the executor for N = 10,000, 100,000 and 1,000,000 (thread CPU time, the fastest of five runs). An iteration must cost the
// same whatever the size of the collection, so time(10N)/time(N) stays near 10. Each is measured in
// a flow (executor included), as the loop node alone, and as the node's re-entries alone (without
// the start, which parses the collection once). Prints one line per run, then every figure as one
// JSON line.
#include <algorithm>
#include <ctime>
#include <cstdio>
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

// CPU time of this thread: a run is single-threaded, and on a shared machine the wall clock also
// counts the time other processes held the core.
double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double RunSeconds(const NodeRegistry& registry, Flow flow)
{
    FlowExecutor executor;
    executor.Initialize(const_cast<NodeRegistry*>(&registry), nullptr);
    const double start = ThreadCpuSeconds();
    executor.ExecuteFromNode(&flow, 1, RunPaths(), "");
    return ThreadCpuSeconds() - start;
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
    double start = ThreadCpuSeconds();
    loop->ExecuteLoop(context, LoopNodeType::LoopEntry::Start);
    if (advancesOnly)
        start = ThreadCpuSeconds();
    while (loop->HasMoreIterations(state, 2))
        loop->ExecuteLoop(context, LoopNodeType::LoopEntry::Next);
    return ThreadCpuSeconds() - start;
}
}

// With a loop type as argument (DoN, Foreach, LoopJsonArray, LoopCsvEntries) only that one runs.
int main(int argc, char** argv)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());

    const long sizes[] = {10000, 100000, 1000000};
    std::string json = "{\"benchmark\":\"loops\"";
    for (const char* type : {"DoN", "Foreach", "LoopJsonArray", "LoopCsvEntries"})
    {
        if (argc > 1 && std::string(argv[1]) != type)
            continue;
        for (const Measure measure : {Measure::Flow, Measure::Node, Measure::Advances})
        {
            const char* suffix = measure == Measure::Flow ? "" : measure == Measure::Node ? "_node_only" : "_advances_only";
            const std::string name = std::string(type) + (measure == Measure::Flow ? " in a flow"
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
                std::printf("\n");
                previous = seconds;
            }
            json += ",\"" + std::string(type) + suffix + "\":{" + figures + "}";
        }
    }
    std::printf("%s}\n", json.c_str());
    return 0;
}
