// Loads .env files built to be expensive: a value of unclosed "${" filling the size cap, a file
// whose lines double the previous value, and a plain file of 10,000 variables. Each should cost
// about as much as reading its bytes: expansion is linear and its output capped. The figures are
// printed as one JSON line, in milliseconds (median of five loads).
#include "core/EnvironmentManager.h"
#include "core/Logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
double MedianLoadMs(const fs::path& file)
{
    std::vector<double> times;
    for (int round = 0; round < 5; ++round)
    {
        EnvironmentManager env;
        const auto start = std::chrono::steady_clock::now();
        env.LoadFile(file.string());
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main()
{
    Logger::Instance().SetLevel(LogLevelError);
    const fs::path dir = fs::temp_directory_path() / ("vesk-bench-env-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    std::string braces = "B=";
    while (braces.size() + 3 < EnvironmentManager::kMaxFileBytes)
        braces += "${";
    std::ofstream(dir / "braces.env") << braces << "\n";

    std::string doubling = "A=x\n";
    for (int i = 0; i < 34; ++i)
        doubling += "A=$A$A\n";
    std::ofstream(dir / "doubling.env") << doubling;

    std::string plain;
    for (int i = 0; i < 10000; ++i)
        plain += "VAR_" + std::to_string(i) + "=value ${VAR_" + std::to_string(i / 2) + "} $HOME/x\n";
    std::ofstream(dir / "plain.env") << plain;

    std::printf("{\"unclosedBracesMs\": %.3f, \"doublingMs\": %.3f, \"plain10000Ms\": %.3f}\n",
                MedianLoadMs(dir / "braces.env"), MedianLoadMs(dir / "doubling.env"), MedianLoadMs(dir / "plain.env"));
    fs::remove_all(dir);
    return 0;
}
