// The least a headless run of a flow must do, as a yardstick for bench_startup: read flow.json,
// append a history entry, write the file back atomically (temporary file, fsync, rename) and print
// the JSON result.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string path = std::string(argv[1]) + "/flow.json";
    std::ifstream in(path);
    nlohmann::json flow = nlohmann::json::parse(in);
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", &utc);
    flow["executionHistory"].push_back({{"timestamp", stamp}, {"triggerType", "TriggerFlow"}, {"triggerNodeId", 1},
                                        {"success", true}, {"nodeCount", 3}, {"errorMessage", ""}});
    const std::string text = flow.dump(4);
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0)
        return 1;
    ::close(fd);
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        return 1;
    const nlohmann::json result = {{"success", true}, {"statusCode", 0}, {"flowName", flow["name"]}, {"flowId", "hello-world"}};
    std::cout << result.dump(2) << std::endl;
    return 0;
}
