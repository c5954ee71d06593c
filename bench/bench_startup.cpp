// Times the hello-world headless run of `vesk` as a whole process against startup_baseline, a
// minimal program doing the same file work (logs, the run's record, flow.json), the two started in
// turn. Reports the medians of the paired rounds in processor time (user + system, the goal's
// figure) and in wall time, with the median of the rounds' ratios and the median page faults. Leaves out nothing of either process: dynamic
// loading, start-up and exit count; only the spawn and wait of the benchmark itself are outside.
// Prints one JSON line last.
#include "BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const fs::path source = argc > 1 ? fs::path(argv[1]) : fs::path(VESK_EXAMPLES_DIR);
    const int rounds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 41;
    const fs::path work = fs::temp_directory_path() / ("vesk_bench_startup_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "cache");
    fs::create_directories(work / "flows");
    fs::create_directories(work / "baseline");
    fs::create_directories(work / "baseline-cache");
    fs::copy(source / "hello-world", work / "flows" / "hello-world", fs::copy_options::recursive);
    fs::copy(source / "hello-world", work / "baseline" / "hello-world", fs::copy_options::recursive);
    const std::string program = bench::PrivateProgram((bin / "vesk").string(), work.string());
    if (program.empty())
    {
        std::fprintf(stderr, "could not set up the program in %s\n", work.c_str());
        return 1;
    }

    const std::vector<std::string> vesk = {program,
                                           "--output",
                                           "json",
                                           "--log-level",
                                           "error",
                                           "--cache-dir",
                                           (work / "cache").string(),
                                           "--flows-dir",
                                           (work / "flows").string(),
                                           "--run-flow",
                                           "hello-world"};
    const std::vector<std::string> baseline = {(bin / "startup_baseline").string(),
                                               (work / "baseline" / "hello-world").string(),
                                               (work / "baseline-cache").string()};
    bench::Paired cpu, wall, faults;
    const double loadBefore = bench::LoadAverage();
    for (int i = 0; i < rounds; ++i)
    {
        // In turn, so a change in the machine's load touches both alike.
        const bench::ProcessTimes v = bench::RunProcess(vesk);
        const bench::ProcessTimes b = bench::RunProcess(baseline);
        if (!v.ok || !b.ok)
        {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        if (i == 0) // the first pair warms the page cache
            continue;
        cpu.Add(v.cpuSeconds * 1e3, b.cpuSeconds * 1e3);
        wall.Add(v.wallSeconds * 1e3, b.wallSeconds * 1e3);
        faults.Add(static_cast<double>(v.minorFaults), static_cast<double>(b.minorFaults));
    }
    const double load = (loadBefore + bench::LoadAverage()) / 2;
    fs::remove_all(work);
    const double vc = cpu.Subject(), bc = cpu.Peer(), vw = wall.Subject(), bw = wall.Peer();
    const long vFaults = static_cast<long>(faults.Subject()), bFaults = static_cast<long>(faults.Peer());
    std::printf("hello-world headless run, median of %d: cpu %.2f ms, wall %.2f ms, %ld minor faults\n", rounds - 1, vc,
                vw, vFaults);
    std::printf("minimal program,          median of %d: cpu %.2f ms, wall %.2f ms, %ld minor faults\n", rounds - 1, bc,
                bw, bFaults);
    std::printf("median of the rounds' ratios: cpu %.2f (goal: at most 1.30), wall %.2f; load average %.2f\n",
                cpu.Ratio(), wall.Ratio(), load);
    std::printf("{\"benchmark\": \"startup\", \"vesk_cpu_ms\": %.3f, \"baseline_cpu_ms\": %.3f, \"cpu_ratio\": %.2f, "
                "\"vesk_wall_ms\": %.3f, \"baseline_wall_ms\": %.3f, \"wall_ratio\": %.2f, "
                "\"vesk_minor_faults\": %ld, \"baseline_minor_faults\": %ld, \"cpu_ratio_goal\": 1.3, "
                "\"load_average\": %.2f}\n",
                vc, bc, cpu.Ratio(), vw, bw, wall.Ratio(), vFaults, bFaults, load);
    return 0;
}
