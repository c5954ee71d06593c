// The least a headless run of a flow must do, as a yardstick for bench_startup: read flow.json,
// append a line to the run's two log files, write the run's record (a new directory with its
// state.json), append a history entry to flow.json (keeping the newest 100), each file written
// atomically (temporary file, fsync, rename), and print the JSON result.
#include "BenchSupport.h"
#include "PeerHistory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace
{
void AppendLine(const std::string& path, const std::string& line)
{
    std::ofstream(path, std::ios::app) << line << '\n';
}
}

// Arguments: the flow's directory, the cache directory.
int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string path = std::string(argv[1]) + "/flow.json";
    std::ifstream in(path);
    nlohmann::json flow = nlohmann::json::parse(in);
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", &utc);
    bench::AppendHistoryEntry(flow, stamp);
    const std::string logs = std::string(argv[2]) + "/logs";
    ::mkdir(logs.c_str(), 0755);
    AppendLine(logs + "/base.log", std::string(stamp) + " [info] Running flow hello-world");
    AppendLine(logs + "/hello-world.log", std::string(stamp) + " [info] Flow finished");

    const std::string records = std::string(argv[1]) + "/records";
    const std::string record = records + "/" + std::to_string(now) + "_" + std::to_string(::getpid());
    ::mkdir(records.c_str(), 0755);
    if (::mkdir(record.c_str(), 0755) != 0)
        return 1;
    nlohmann::json state = {
        {"flowName", flow["name"]}, {"timestamp", stamp}, {"executionLog", nlohmann::json::array()}};
    for (int node = 1; node <= 3; ++node)
        state["executionLog"].push_back(
            {{"nodeId", node}, {"success", true}, {"duration", 1e-5}, {"timestamp", stamp}});
    state["state"] = {{"_flow_result", "success"}, {"greeting", "Hello, World!"}};
    if (!bench::WriteAtomically(record + "/state.json", state.dump(4)))
        return 1;

    if (!bench::WriteAtomically(path, flow.dump(4)))
        return 1;
    const nlohmann::json result = {
        {"success", true}, {"statusCode", 0}, {"flowName", flow["name"]}, {"flowId", "hello-world"}};
    std::cout << result.dump(2) << std::endl;
    return 0;
}
