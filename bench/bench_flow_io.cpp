// Loads and saves a generated flow of 10,000 nodes and 15,000 links through Flow, then parses
// and dumps the same file with nlohmann-json alone, and prints both times and their ratio.
// The flow code should cost at most 1.3 times the bare JSON work; both sides write atomically.
#include "core/AtomicFile.h"
#include "core/Logger.h"
#include "engine/Flow.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

int main(int argc, char** argv)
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

    // Both sides end in the same atomic write (with its fsync), so the ratio compares the JSON
    // work and not the disk. Sides alternate which goes first, and medians over many rounds keep
    // one slow flush from deciding the figure.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21; // fewer for a profiler run
    std::vector<double> flowTimes, loadTimes, saveTimes;
    std::vector<double> jsonTimes, parseTimes, dumpTimes, writeTimes;
    auto timeFlow = [&]() -> bool {
        auto start = Clock::now();
        {
            std::unique_ptr<Flow> flow = Flow::LoadFromFile(flowFile.string());
            auto loaded = Clock::now();
            loadTimes.push_back(std::chrono::duration<double, std::milli>(loaded - start).count());
            if (!flow || !Flow::SaveToFile(flow.get(), flowFile.string()))
                return false;
            saveTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - loaded).count());
        }
        // Each side is timed until everything it built is freed again.
        flowTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return true;
    };
    auto timeJson = [&]() -> bool {
        auto start = Clock::now();
        {
            nlohmann::json document = nlohmann::json::parse(ReadAll(flowFile));
            auto parsed = Clock::now();
            parseTimes.push_back(std::chrono::duration<double, std::milli>(parsed - start).count());
            std::string text = document.dump(4);
            auto dumped = Clock::now();
            dumpTimes.push_back(std::chrono::duration<double, std::milli>(dumped - parsed).count());
            if (!WriteFileAtomically(plainFile, text))
                return false;
            writeTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - dumped).count());
        }
        jsonTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return true;
    };
    for (int round = 0; round < rounds; ++round)
    {
        bool ok = (round % 2 == 0) ? (timeFlow() && timeJson()) : (timeJson() && timeFlow());
        if (!ok)
        {
            std::fprintf(stderr, "load, save, parse or write failed\n");
            return 1;
        }
    }

    double flowMs = Median(flowTimes);
    double jsonMs = Median(jsonTimes);
    double writeMs = Median(writeTimes);
    std::printf("flow.json of 10000 nodes and 15000 links, %zu bytes, median of %d rounds\n",
                static_cast<size_t>(fs::file_size(flowFile)), rounds);
    std::printf("Flow load + save:        %8.2f ms (load %.2f ms, save %.2f ms)\n", flowMs, Median(loadTimes),
                Median(saveTimes));
    std::printf("nlohmann parse + dump:   %8.2f ms (parse %.2f ms, dump %.2f ms, atomic write %.2f ms)\n", jsonMs,
                Median(parseTimes), Median(dumpTimes), writeMs);
    std::printf("ratio:                   %8.2f (goal: at most 1.30)\n", flowMs / jsonMs);
    // The same figures with the shared write's median taken off both sides.
    std::printf("ratio without the write: %8.2f\n", (flowMs - writeMs) / (jsonMs - writeMs));
    fs::remove_all(dir);
    return 0;
}
