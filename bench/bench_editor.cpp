// The editor on a virtual X display: time from constructing the application to its first presented
// frame, and the CPU an idle editor window uses over 10 seconds. Needs Xvfb (scripts/setup-deps.sh).
// Prints the figures, then one JSON line last.
#include "core/Logger.h"
#include "core/PathManager.h"
#include "main/VeskApp.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
// Starts Xvfb on a display of its own choosing; returns the display number or -1.
int StartXvfb(pid_t& pid)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    pid = ::fork();
    if (pid == 0)
    {
        ::close(fds[0]);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0)
    {
        char buffer[16];
        ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        number.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    return number.find('\n') == std::string::npos ? -1 : std::atoi(number.c_str());
}

double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
struct Figures
{
    bool started = false;
    double firstFrameMs = 0;
    double idleCpuPercent = 0;
    int idleIterations = 0;
};

// A first start (the setup dialog on screen) in a fresh directory beside a fake executable.
Figures MeasureEditor()
{
    char pattern[] = "/tmp/vesk-bench-editor-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const fs::path oldDirectory = fs::current_path();
    fs::current_path(dir);
    PathManager::SetExecutableDirectoryForTesting(dir.string());

    Figures figures;
    {
        const auto begin = Clock::now();
        VeskApp app{CommandLineOptions{}};
        figures.started = app.Initialize();
        if (figures.started)
        {
            app.RunIteration();
            figures.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();

            // The loop goes idle one second after the last event.
            const auto settle = Clock::now() + std::chrono::milliseconds(1500);
            while (Clock::now() < settle)
                app.RunIteration();
            const double cpuBefore = CpuSeconds();
            const auto idleBegin = Clock::now();
            while (Clock::now() - idleBegin < std::chrono::seconds(10))
            {
                app.RunIteration();
                ++figures.idleIterations;
            }
            const double wall = std::chrono::duration<double>(Clock::now() - idleBegin).count();
            figures.idleCpuPercent = (CpuSeconds() - cpuBefore) / wall * 100.0;
            app.Shutdown();
        }
    }

    PathManager::SetExecutableDirectoryForTesting("");
    fs::current_path(oldDirectory);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return figures;
}
} // namespace

int main()
{
    pid_t xvfb = 0;
    const int display = StartXvfb(xvfb);
    if (display < 0)
    {
        std::fprintf(stderr, "Xvfb did not start (run scripts/setup-deps.sh)\n");
        if (xvfb > 0)
            ::kill(xvfb, SIGKILL);
        return 1;
    }
    ::setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    ::setenv("SDL_VIDEO_DRIVER", "x11", 1);
    Logger::Instance().SetConsoleOutputForTesting(false);


    Figures platformDefault = MeasureEditor();
    // What a virtual display does best: SDL's software renderer drawing straight into the window.
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    Figures software = MeasureEditor();
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    if (!platformDefault.started || !software.started)
    {
        std::fprintf(stderr, "the editor did not start on the virtual display\n");
        return 1;
    }

    for (const auto& [name, f] : {std::pair<const char*, const Figures&>{"default renderer", platformDefault},
                                  std::pair<const char*, const Figures&>{"software renderer", software}})
    {
        std::printf("%s: start-up to the first presented frame %.1f ms (goal: within 300 ms); idle window over "
                    "10 s %.2f %% of one core (goal: under 5 %%), %d loop iterations\n",
                    name, f.firstFrameMs, f.idleCpuPercent, f.idleIterations);
    }
    std::printf("{\"first_frame_ms\": %.1f, \"idle_cpu_percent\": %.2f, \"first_frame_ms_software\": %.1f, "
                "\"idle_cpu_percent_software\": %.2f, \"first_frame_goal_ms\": 300, \"idle_cpu_goal_percent\": 5}\n",
                platformDefault.firstFrameMs, platformDefault.idleCpuPercent, software.firstFrameMs,
                software.idleCpuPercent);
    return 0;
}
