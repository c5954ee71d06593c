// Loop cost: DoN over N iterations and Foreach over an array of N elements, each with an empty
// body, run through the executor for N = 10,000, 100,000 and 1,000,000 (the fastest of three runs). An iteration must cost the
// same whatever the size of the collection, so time(10N)/time(N) stays near 10. Prints one line
// per run, then every figure as one JSON line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/NodeRegistry.h"
#include "nodes/BuiltinNodes.h"

namespace
{
constexpr int kRepeats = 3;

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
    const auto start = std::chrono::steady_clock::now();
    executor.ExecuteFromNode(&flow, 1, "", "", "");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}

int main()
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());

    const long sizes[] = {10000, 100000, 1000000};
    std::string json = "{\"benchmark\":\"loops\"";
    for (const char* type : {"DoN", "Foreach"})
    {
        double previous = 0.0;
        std::string figures;
        for (long n : sizes)
        {
            const bool foreach = std::string(type) == "Foreach";
            const Flow flow = foreach ? BuildFlow(type, "Collection", ArrayText(n))
                                      : BuildFlow(type, "N", std::to_string(n));
            // The fastest of a few runs: the machine may be busy with other work.
            double seconds = RunSeconds(registry, flow);
            for (int repeat = 1; repeat < kRepeats; ++repeat)
                seconds = std::min(seconds, RunSeconds(registry, flow));
            const double perIteration = seconds * 1e6 / static_cast<double>(n);
            std::printf("%-8s N=%8ld  total=%8.3f s  per iteration=%6.3f us", type, n, seconds, perIteration);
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
        json += ",\"" + std::string(type) + "\":{" + figures + "}";
    }
    std::printf("%s}\n", json.c_str());
    return 0;
}
