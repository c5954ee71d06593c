// The file road of the data nodes, in MB/s over one run each (the fastest of three):
// - LoadJsonFile of a 50 MB JSON file beside nlohmann's own parse of the same bytes already in
//   memory (goal: the node within 1.3x of the bare parse);
// - LoadCsvFile and LoadCsvString of a 50 MB CSV beside Python's csv module reading the same file
//   (goal: at least 3x faster than Python).
// Prints one line per figure, then every figure as one JSON line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "core/Logger.h"
#include "engine/BaseNodeType.h"
#include "engine/Flow.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeRegistry.h"
#include "engine/SessionState.h"
#include "nodes/BuiltinNodes.h"

namespace fs = std::filesystem;

namespace
{
constexpr size_t kTargetBytes = 50u * 1024 * 1024;

double BestSeconds(const std::function<bool()>& work)
{
    double best = 1e300;
    for (int repeat = 0; repeat < 3; ++repeat)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!work())
        {
            std::fprintf(stderr, "a run failed\n");
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

std::string JsonText()
{
    std::string text = "[";
    for (long i = 0; text.size() < kTargetBytes; ++i)
    {
        if (i > 0)
            text += ',';
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
                "\",\"price\":" + std::to_string(i % 1000) + ".25,\"tags\":[\"a\",\"b\"],\"ok\":true}";
    }
    return text + "]";
}

std::string CsvText()
{
    std::string text = "id,name,price,comment\n";
    for (long i = 0; text.size() < kTargetBytes; ++i)
        text += std::to_string(i) + ",item " + std::to_string(i) + "," + std::to_string(i % 1000) +
                ".25,\"quoted, with comma\"\n";
    return text;
}

struct NodeRunner
{
    NodeRunner(NodeRegistry& registry, const fs::path& directory) : m_Registry(registry), m_Dir(directory.string())
    {
        m_Flow.name = "bench";
        m_Flow.directory = m_Dir;
    }

    // The node is set up outside the timed part: copying a 50 MB property is not the node's work.
    void Prepare(const std::string& type, const std::string& pin, const std::string& value)
    {
        FlowNode node;
        node.id = 1;
        node.type = type;
        node.properties[pin] = value;
        m_Flow.nodes.assign(1, node);
        m_Type = type;
    }

    bool Run()
    {
        NodeExecutionContext context;
        context.node = &m_Flow.nodes[0];
        context.flow = &m_Flow;
        context.sessionState = &m_State;
        context.flowsDir = &m_Dir;
        context.cacheDir = &m_Dir;
        context.error = &m_Error;
        return m_Registry.ResolveExecutionHandler(m_Type)->Execute(context);
    }

    NodeRegistry& m_Registry;
    std::string m_Dir;
    Flow m_Flow;
    SessionState m_State;
    std::string m_Error;
    std::string m_Type;
};
} // namespace

int main()
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());
    const fs::path dir = fs::temp_directory_path() / ("vesk-bench-data-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    NodeRunner runner(registry, dir);

    const std::string json = JsonText();
    std::ofstream(dir / "big.json", std::ios::binary) << json;
    const std::string csv = CsvText();
    std::ofstream(dir / "big.csv", std::ios::binary) << csv;
    const double jsonMb = static_cast<double>(json.size()) / 1e6;
    const double csvMb = static_cast<double>(csv.size()) / 1e6;

    const double bareParse = BestSeconds([&] { return !nlohmann::json::parse(json).is_discarded(); });
    runner.Prepare("LoadJsonFile", "Filename", "big.json");
    const double loadJsonFile = BestSeconds([&] { return runner.Run(); });
    runner.Prepare("LoadCsvFile", "Filename", "big.csv");
    const double loadCsvFile = BestSeconds([&] { return runner.Run(); });
    runner.Prepare("LoadCsvString", "Csv", csv);
    const double loadCsvString = BestSeconds([&] { return runner.Run(); });

    // Python's csv module over the same file, timed inside Python so start-up is left out.
    const fs::path script = dir / "read_csv.py";
    std::ofstream(script) << "import csv, sys, time\n"
                             "best = 1e300\n"
                             "for _ in range(3):\n"
                             "    start = time.perf_counter()\n"
                             "    with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "        rows = list(csv.reader(f))\n"
                             "    best = min(best, time.perf_counter() - start)\n"
                             "print(best)\n";
    double python = 0.0;
    const std::string command = "python3 " + script.string() + " " + (dir / "big.csv").string();
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        if (std::fscanf(pipe, "%lf", &python) != 1)
            python = 0.0;
        ::pclose(pipe);
    }
    fs::remove_all(dir);

    const double jsonRatio = loadJsonFile / bareParse;
    std::printf("JSON %.1f MB: nlohmann parse %.1f MB/s, LoadJsonFile %.1f MB/s (%.2fx the parse time)\n", jsonMb,
                jsonMb / bareParse, jsonMb / loadJsonFile, jsonRatio);
    std::printf("CSV %.1f MB: LoadCsvFile %.1f MB/s, LoadCsvString %.1f MB/s, Python csv %.1f MB/s\n", csvMb,
                csvMb / loadCsvFile, csvMb / loadCsvString, python > 0 ? csvMb / python : 0.0);
    std::printf("{\"benchmark\":\"data_files\",\"json_mb\":%.1f,\"nlohmann_parse_mb_s\":%.1f,"
                "\"load_json_file_mb_s\":%.1f,\"load_json_file_over_parse\":%.3f,\"csv_mb\":%.1f,"
                "\"load_csv_file_mb_s\":%.1f,\"load_csv_string_mb_s\":%.1f,\"python_csv_mb_s\":%.1f,"
                "\"load_csv_file_over_python\":%.2f,\"load_csv_string_over_python\":%.2f}\n",
                jsonMb, jsonMb / bareParse, jsonMb / loadJsonFile, jsonRatio, csvMb, csvMb / loadCsvFile,
                csvMb / loadCsvString, python > 0 ? csvMb / python : 0.0, python > 0 ? python / loadCsvFile : 0.0,
                python > 0 ? python / loadCsvString : 0.0);
    return 0;
}
