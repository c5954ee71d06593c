// The file work of a whole run of a flow that loads one data file, done with nlohmann-json (and
// yaml-cpp for YAML), as a yardstick for bench_data_files: read and parse flow.json, read and
// parse the data file named by node 2's Filename, write the data in compact JSON into node 2's
// "Data" and "Success" properties, append a line to the run's two log files, write the run's
// record (state.json with the node's outputs) and flow.json with a history entry, each written
// atomically, and print the JSON result. YAML scalars become strings and nulls stay null, as the
// YAML nodes give them.
#include "BenchSupport.h"
#include "PeerHistory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

namespace
{
using json = nlohmann::json;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

json FromYaml(const YAML::Node& node)
{
    switch (node.Type())
    {
    case YAML::NodeType::Sequence:
    {
        json array = json::array();
        for (const YAML::Node& item : node)
            array.push_back(FromYaml(item));
        return array;
    }
    case YAML::NodeType::Map:
    {
        json object = json::object();
        for (const auto& member : node)
            object[member.first.as<std::string>()] = FromYaml(member.second);
        return object;
    }
    case YAML::NodeType::Scalar:
        return node.Scalar();
    default:
        return nullptr;
    }
}

void AppendLine(const std::string& path, const std::string& line)
{
    std::ofstream(path, std::ios::app) << line << '\n';
}
} // namespace

// Arguments: "json" or "yaml", the flow's directory, the cache directory.
int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string kind = argv[1];
    const std::string directory = argv[2];
    const std::string flowPath = directory + "/flow.json";
    json flow = json::parse(ReadAll(flowPath));
    json* node = nullptr;
    for (json& candidate : flow["nodes"])
        if (candidate["id"] == 2)
            node = &candidate;
    if (!node)
        return 1;
    const std::string dataPath = directory + "/" + (*node)["properties"]["Filename"].get<std::string>();
    std::string data;
    if (kind == "yaml")
        data = FromYaml(YAML::LoadFile(dataPath)).dump();
    else
        data = json::parse(ReadAll(dataPath)).dump();

    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", &utc);
    const std::string logs = std::string(argv[3]) + "/logs";
    ::mkdir(logs.c_str(), 0755);
    AppendLine(logs + "/base.log", std::string(stamp) + " [info] Running flow data");
    AppendLine(logs + "/data.log", std::string(stamp) + " [info] Flow finished");

    json state = {{"flowName", flow["name"]}, {"timestamp", stamp}, {"executionLog", json::array()}};
    for (int id = 1; id <= 3; ++id)
        state["executionLog"].push_back({{"nodeId", id}, {"success", true}, {"duration", 1e-5}, {"timestamp", stamp}});
    state["state"] = {{"_flow_result", "success"}, {"node_2_Data", data}, {"node_2_Success", "true"}};
    const std::string records = directory + "/records";
    const std::string record = records + "/" + std::to_string(now) + "_" + std::to_string(::getpid());
    ::mkdir(records.c_str(), 0755);
    if (::mkdir(record.c_str(), 0755) != 0 || !bench::WriteAtomically(record + "/state.json", state.dump(4)))
        return 1;

    (*node)["properties"]["Data"] = std::move(data);
    (*node)["properties"]["Success"] = "true";
    bench::AppendHistoryEntry(flow, stamp);
    if (!bench::WriteAtomically(flowPath, flow.dump(4)))
        return 1;
    std::cout << json({{"success", true}, {"statusCode", 0}, {"flowName", flow["name"]}}).dump(2) << std::endl;
    return 0;
}
