// Time per command through the command runner (CommandRunner::Run of "true", output callbacks
// included) beside a bare posix_spawn of /bin/sh -c true and its waitpid, the same process work
// without the runner. The two are started strictly in turn, one command each, and each side's
// figure is the median of its commands: interleaving one by one lets a change in the machine's
// load touch both alike, and the median leaves out the commands a busy machine stalled, so two
// runs agree closely. Leaves out nothing of either side but the benchmark's clock reads. Prints
// one JSON line last.
#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "core/CommandRunner.h"

namespace
{
constexpr int kCommands = 4000;

bool ThroughRunner()
{
    const CommandRunner::Outcome outcome = CommandRunner::Run(
        "true", [](CommandStream, std::string_view) {}, CommandRunner::Completion::ProcessExit);
    if (outcome.exitCode != 0)
        std::fprintf(stderr, "runner: exit code %d %s\n", outcome.exitCode, outcome.setupError.c_str());
    return outcome.exitCode == 0;
}

bool BareSpawn()
{
    const char* argv[] = {"sh", "-c", "true", nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    {
        std::fprintf(stderr, "posix_spawn failed\n");
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Seconds(bool (*runOne)())
{
    const auto start = std::chrono::steady_clock::now();
    const bool ok = runOne();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? seconds : -1.0;
}
} // namespace

int main()
{
    // Warm up both paths.
    for (int i = 0; i < 20; ++i)
    {
        ThroughRunner();
        BareSpawn();
    }
    std::vector<double> runner, bare;
    runner.reserve(kCommands);
    bare.reserve(kCommands);
    const double loadBefore = bench::LoadAverage();
    for (int i = 0; i < kCommands; ++i)
    {
        // Which side goes first alternates too.
        const bool runnerFirst = i % 2 == 0;
        const double first = Seconds(runnerFirst ? &ThroughRunner : &BareSpawn);
        const double second = Seconds(runnerFirst ? &BareSpawn : &ThroughRunner);
        if (first < 0 || second < 0)
            return 1;
        runner.push_back(runnerFirst ? first : second);
        bare.push_back(runnerFirst ? second : first);
    }
    const double load = (loadBefore + bench::LoadAverage()) / 2;
    const double r = bench::Median(runner);
    const double b = bench::Median(bare);
    std::printf("command runner: %.1f us per command; bare posix_spawn + waitpid: %.1f us per command (medians of %d "
                "each), load average %.2f\n",
                r * 1e6, b * 1e6, kCommands, load);
    std::printf("{\"benchmark\": \"command_runner\", \"commands\": %d, \"runner_us_per_command\": %.1f, "
                "\"bare_spawn_us_per_command\": %.1f, \"ratio\": %.3f, \"load_average\": %.2f}\n",
                kCommands, r * 1e6, b * 1e6, r / b, load);
    return 0;
}
