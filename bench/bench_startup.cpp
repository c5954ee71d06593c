// Times the hello-world headless run of `vesk` as a whole process against startup_baseline, a
// minimal program doing the same file work (logs, the run's record, flow.json), in turn, and prints the medians and their ratio as a
// JSON line last.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

double RunSeconds(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return -1.0;
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
}

int main(int argc, char** argv)
{
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const fs::path source = argc > 1 ? fs::path(argv[1]) : fs::path(VESK_EXAMPLES_DIR);
    const fs::path work = fs::temp_directory_path() / "vesk_bench_startup";
    fs::remove_all(work);
    fs::create_directories(work / "cache");
    fs::create_directories(work / "flows");
    fs::create_directories(work / "baseline");
    fs::copy(source / "hello-world", work / "flows" / "hello-world", fs::copy_options::recursive);
    fs::copy(source / "hello-world", work / "baseline" / "hello-world", fs::copy_options::recursive);
    if (!fs::exists(bin / "vesk.ini"))
        std::ofstream(bin / "vesk.ini") << "[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n";

    const std::vector<std::string> vesk = {(bin / "vesk").string(), "--output", "json", "--log-level", "error",
                                           "--cache-dir", (work / "cache").string(), "--flows-dir",
                                           (work / "flows").string(), "--run-flow", "hello-world"};
    fs::create_directories(work / "baseline-cache");
    const std::vector<std::string> baseline = {(bin / "startup_baseline").string(),
                                               (work / "baseline" / "hello-world").string(),
                                               (work / "baseline-cache").string()};
    std::vector<double> vsTimes, baseTimes;
    for (int i = 0; i < 41; ++i)
    {
        // Alternating, so a change in the machine's load touches both alike.
        const double v = RunSeconds(vesk);
        const double b = RunSeconds(baseline);
        if (v < 0 || b < 0)
        {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        if (i > 0) // the first pair warms the page cache
        {
            vsTimes.push_back(v);
            baseTimes.push_back(b);
        }
    }
    fs::remove_all(work);
    const double v = Median(vsTimes) * 1e3;
    const double b = Median(baseTimes) * 1e3;
    std::printf("hello-world headless run: %.2f ms, minimal program: %.2f ms\n", v, b);
    std::printf("{\"vesk_ms\": %.3f, \"baseline_ms\": %.3f, \"ratio\": %.2f}\n", v, b, v / b);
    return 0;
}
