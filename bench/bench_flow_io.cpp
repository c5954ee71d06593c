// A whole run's file work on a generated flow of 10,000 nodes and 15,000 links: the load a run
// starts with (Flow::LoadFromFile) and the save it ends with (FlowRunSave: one node output changed,
// a history entry appended, flow.json written back atomically under the flow's file lock), with as
// many reads and writes as a run does. Beside it a program doing the work a run needs with
// nlohmann-json alone: read and parse the file once, change the same output, append the entry,
// dump with an indent of four and write atomically. Leaves out what a run does besides its
// flow.json (the executor, the record, the logs); both sides end in the same atomic write with its
// fsync. Prints the medians of the paired rounds of each side, the median of the rounds' ratios and
// the load average; one JSON line last.
#include "BenchSupport.h"

#include "core/AtomicFile.h"
#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/FlowRunSave.h"
#include "engine/SecretMask.h"

#include <nlohmann/json.hpp>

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
constexpr int32_t kChangedNode = 5000;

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

double Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}
} // namespace

int main(int argc, char** argv)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    const fs::path dir = fs::temp_directory_path() / ("vesk-bench-flow-" + std::to_string(::getpid()));
    fs::create_directories(dir / "run");
    fs::create_directories(dir / "plain");
    const fs::path flowFile = dir / "run" / "flow.json";
    const fs::path plainFile = dir / "plain" / "flow.json";
    Flow generated = MakeFlow(10000, 15000);
    if (!Flow::SaveToFile(&generated, flowFile.string()) || !Flow::SaveToFile(&generated, plainFile.string()))
    {
        std::fprintf(stderr, "could not write %s\n", flowFile.c_str());
        return 1;
    }

    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21; // fewer for a profiler run
    std::vector<double> runTimes, loadTimes, saveTimes;
    std::vector<double> plainTimes, parseTimes, writeTimes;
    const ExecutionHistoryEntry entry{"2024-01-02T00:00:00Z", "TriggerFlow", 1, true, 3, ""};
    auto timeRun = [&](int round) -> bool {
        const auto start = Clock::now();
        {
            std::unique_ptr<Flow> flow = Flow::LoadFromFile(flowFile.string());
            const auto loaded = Clock::now();
            if (!flow)
                return false;
            FlowRunSave save;
            save.Begin(*flow);
            flow->FindNode(kChangedNode)->properties["Output"] = "{\"result\": " + std::to_string(round) + "}";
            const auto ran = Clock::now();
            if (!save.Save(*flow, entry, SecretMask{}))
                return false;
            loadTimes.push_back(Ms(start, loaded));
            saveTimes.push_back(Ms(ran, Clock::now()));
        }
        // Each side is timed until everything it built is freed again.
        runTimes.push_back(Ms(start, Clock::now()));
        return true;
    };
    auto timePlain = [&](int round) -> bool {
        const auto start = Clock::now();
        {
            nlohmann::json document = nlohmann::json::parse(ReadAll(plainFile));
            const auto parsed = Clock::now();
            for (nlohmann::json& node : document["nodes"])
                if (node["id"] == kChangedNode)
                    node["properties"]["Output"] = "{\"result\": " + std::to_string(round) + "}";
            nlohmann::json& history = document["executionHistory"];
            history.push_back({{"timestamp", entry.timestamp},
                               {"triggerType", entry.triggerType},
                               {"triggerNodeId", entry.triggerNodeId},
                               {"success", entry.success},
                               {"nodeCount", entry.nodeCount},
                               {"errorMessage", entry.errorMessage}});
            if (history.size() > Flow::kMaxHistoryEntries)
                history.erase(history.begin());
            const auto changed = Clock::now();
            if (!WriteFileAtomically(plainFile, document.dump(4)))
                return false;
            parseTimes.push_back(Ms(start, parsed));
            writeTimes.push_back(Ms(changed, Clock::now()));
        }
        plainTimes.push_back(Ms(start, Clock::now()));
        return true;
    };
    const double loadBefore = bench::LoadAverage();
    for (int round = 0; round < rounds; ++round)
    {
        // Sides alternate which goes first.
        const bool ok = (round % 2 == 0) ? (timeRun(round) && timePlain(round)) : (timePlain(round) && timeRun(round));
        if (!ok)
        {
            std::fprintf(stderr, "load, save, parse or write failed\n");
            return 1;
        }
    }
    const double load = (loadBefore + bench::LoadAverage()) / 2;

    bench::Paired whole;
    for (size_t i = 0; i < runTimes.size() && i < plainTimes.size(); ++i)
        whole.Add(runTimes[i], plainTimes[i]);
    const double runMs = whole.Subject();
    const double plainMs = whole.Peer();
    std::printf("flow.json of 10000 nodes and 15000 links, %zu bytes, median of %d paired rounds, load average %.2f\n",
                static_cast<size_t>(fs::file_size(flowFile)), rounds, load);
    std::printf("run's load + save:          %8.2f ms (load %.2f ms, save %.2f ms)\n", runMs, bench::Median(loadTimes),
                bench::Median(saveTimes));
    std::printf("nlohmann parse, dump, write: %7.2f ms (read + parse %.2f ms, dump + write %.2f ms)\n", plainMs,
                bench::Median(parseTimes), bench::Median(writeTimes));
    std::printf("ratio (median of the rounds'): %5.2f (goal: at most 1.20)\n", whole.Ratio());
    std::printf("{\"benchmark\": \"flow_io\", \"nodes\": 10000, \"run_load_save_ms\": %.2f, \"run_load_ms\": %.2f, "
                "\"run_save_ms\": %.2f, \"nlohmann_ms\": %.2f, \"ratio\": %.3f, \"ratio_goal\": 1.2, "
                "\"load_average\": %.2f}\n",
                runMs, bench::Median(loadTimes), bench::Median(saveTimes), plainMs, whole.Ratio(), load);
    fs::remove_all(dir);
    return 0;
}
