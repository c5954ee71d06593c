// Starts 1,000 trivial commands through the command runner and the same command through a bare
// posix_spawn + waitpid, and prints the time per command of each; the last line is JSON.
#include <chrono>
#include <cstdio>
#include <string_view>

#include <spawn.h>
#include <sys/wait.h>

#include "core/CommandRunner.h"

extern char** environ;

namespace
{
constexpr int kCommands = 1000;

double SecondsPerCommand(void (*runOne)())
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCommands; ++i)
        runOne();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kCommands;
}

void ThroughRunner()
{
    const CommandRunner::Outcome outcome = CommandRunner::Run(
        "true", [](CommandStream, std::string_view) {}, CommandRunner::Completion::ProcessExit);
    if (outcome.exitCode != 0)
        std::fprintf(stderr, "runner: exit code %d %s\n", outcome.exitCode, outcome.setupError.c_str());
}

void BareSpawn()
{
    const char* argv[] = {"sh", "-c", "true", nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    {
        std::fprintf(stderr, "posix_spawn failed\n");
        return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
}
}

int main()
{
    // Warm up both paths, then alternate them so a busy machine weighs on both alike.
    ThroughRunner();
    BareSpawn();
    double runner = 0.0;
    double bare = 0.0;
    for (int round = 0; round < 2; ++round)
    {
        runner += SecondsPerCommand(&ThroughRunner) / 2;
        bare += SecondsPerCommand(&BareSpawn) / 2;
    }
    std::printf("command runner: %.1f us per command; bare posix_spawn + waitpid: %.1f us per command\n", runner * 1e6,
                bare * 1e6);
    std::printf("{\"benchmark\": \"command_runner\", \"commands\": %d, \"runner_us_per_command\": %.1f, "
                "\"bare_spawn_us_per_command\": %.1f, \"ratio\": %.3f}\n",
                kCommands * 2, runner * 1e6, bare * 1e6, runner / bare);
    return 0;
}
