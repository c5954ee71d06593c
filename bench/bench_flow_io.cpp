// Loads and saves a generated flow of 10,000 nodes and 15,000 links through Flow, then parses
// and dumps the same file with nlohmann-json alone, and prints both times and their ratio.
// The flow code should cost at most 1.3 times the bare JSON work.
#include "core/Logger.h"
#include "engine/Flow.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{

Flow MakeFlow(int nodeCount, int linkCount)
{
    Flow flow;
    flow.name = "Benchmark flow";
    for (int i = 1; i <= nodeCount; ++i)
    {
        FlowNode node;
        node.id = i;
        node.type = (i % 3 == 0) ? "StringToJson" : (i % 3 == 1 ? "Branch" : "Commandline");
        node.x = static_cast<float>(i % 100) * 12.5f + 0.1f;
        node.y = static_cast<float>(i / 100) * 80.25f;
        node.properties["Input"] = "value of node " + std::to_string(i);
        node.properties["Output"] = "{\"result\": " + std::to_string(i * 7) + "}";
        node.properties["UseCache"] = "false";
        flow.AddNode(node);
    }
    for (int i = 1; i <= linkCount; ++i)
    {
        FlowLink link;
        link.id = i;
        link.fromNode = 1 + (i % nodeCount);
        link.toNode = 1 + ((i * 7) % nodeCount);
        link.fromPin = (i % 2) ? "exec_out_Out" : "Output";
        link.toPin = (i % 2) ? "exec_in_In" : "Input";
        flow.AddLink(link);
    }
    for (int i = 0; i < 100; ++i)
        flow.AddHistoryEntry(ExecutionHistoryEntry{"2024-01-01T00:00:00Z", "Start", 1, i % 2 == 0, 42, ""});
    return flow;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    fs::path dir = fs::temp_directory_path() / ("vesk-bench-flow-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path flowFile = dir / "flow.json";
    fs::path plainFile = dir / "plain.json";

    Flow generated = MakeFlow(10000, 15000);
    if (!Flow::SaveToFile(&generated, flowFile.string()))
    {
        std::fprintf(stderr, "could not write %s\n", flowFile.c_str());
        return 1;
    }

    const int rounds = 9;
    std::vector<double> flowTimes, loadTimes;
    std::vector<double> jsonTimes, parseTimes;
    for (int round = 0; round < rounds; ++round)
    {
        // Each side is timed until everything it built is freed again.
        auto start = Clock::now();
        {
            std::unique_ptr<Flow> flow = Flow::LoadFromFile(flowFile.string());
            loadTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!flow || !Flow::SaveToFile(flow.get(), flowFile.string()))
            {
                std::fprintf(stderr, "flow load or save failed\n");
                return 1;
            }
        }
        flowTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

        start = Clock::now();
        {
            nlohmann::json document = nlohmann::json::parse(ReadAll(flowFile));
            parseTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            std::string text = document.dump(4);
            std::ofstream out(plainFile, std::ios::binary | std::ios::trunc);
            out << text;
        }
        jsonTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    double flowMs = Median(flowTimes);
    double jsonMs = Median(jsonTimes);
    std::printf("flow.json of 10000 nodes and 15000 links, %zu bytes, median of %d rounds\n",
                static_cast<size_t>(fs::file_size(flowFile)), rounds);
    std::printf("Flow load + save:        %8.2f ms (load %.2f ms)\n", flowMs, Median(loadTimes));
    std::printf("nlohmann parse + dump:   %8.2f ms (parse %.2f ms)\n", jsonMs, Median(parseTimes));
    std::printf("ratio:                   %8.2f (goal: at most 1.30)\n", flowMs / jsonMs);
    fs::remove_all(dir);
    return 0;
}
