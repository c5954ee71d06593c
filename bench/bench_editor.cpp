// The editor on a virtual X display, each figure from a fresh process (this program started again
// in a child mode): the time from constructing the application to its first presented frame, and
// the processor time an idle editor window uses over 10 seconds while the application's own loop
// (Application::Run) runs it, measured from 1.5 s after start-up, once the loop has gone idle.
// Both for the platform's default renderer and for SDL's software renderer. A first start (the
// setup dialog on screen) in a fresh directory. Leaves out the process start before main and
// Xvfb's own processor time. Needs Xvfb (scripts/setup-deps.sh). Prints one JSON line last.
#include "BenchSupport.h"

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
#include <thread>

#include <SDL3/SDL.h>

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
// A first start in a fresh directory beside a fake executable; `measure` gets the constructed app.
template <typename Measure>
bool WithEditor(Measure measure)
{
    char pattern[] = "/tmp/vesk-bench-editor-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const fs::path oldDirectory = fs::current_path();
    fs::current_path(dir);
    PathManager::SetExecutableDirectoryForTesting(dir.string());
    bool ok = false;
    {
        const auto begin = Clock::now();
        VeskApp app{CommandLineOptions{}};
        if (app.Initialize())
            ok = measure(app, begin);
    }
    PathManager::SetExecutableDirectoryForTesting("");
    fs::current_path(oldDirectory);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ok;
}

// Child mode "first-frame": milliseconds to the first presented frame.
int MeasureFirstFrame()
{
    double ms = 0.0;
    const bool ok = WithEditor([&](VeskApp& app, Clock::time_point begin) {
        app.RunIteration();
        ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        app.Shutdown();
        return true;
    });
    std::printf("%.3f\n", ms);
    return ok ? 0 : 1;
}

// Child mode "idle": percent of one core over 10 s of the application's own loop left alone. A
// watcher thread reads the process's processor time and then asks the loop to quit.
int MeasureIdle()
{
    double percent = 0.0;
    const bool ok = WithEditor([&](VeskApp& app, Clock::time_point) {
        std::thread watcher([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            const double cpuBefore = CpuSeconds();
            const auto idleBegin = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(10));
            const double wall = std::chrono::duration<double>(Clock::now() - idleBegin).count();
            percent = (CpuSeconds() - cpuBefore) / wall * 100.0;
            SDL_Event quit{};
            quit.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&quit);
        });
        app.Run();
        watcher.join();
        return true;
    });
    std::printf("%.3f\n", percent);
    return ok ? 0 : 1;
}

// Runs this program in a child mode and reads the one figure it prints; negative on failure.
double RunChild(const char* mode)
{
    const std::string command = fs::canonical("/proc/self/exe").string() + " " + mode + " 2>/dev/null";
    double figure = -1.0;
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        if (std::fscanf(pipe, "%lf", &figure) != 1)
            figure = -1.0;
        if (::pclose(pipe) != 0)
            figure = -1.0;
    }
    return figure;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        const std::string mode = argv[1];
        return mode == "first-frame" ? MeasureFirstFrame() : mode == "idle" ? MeasureIdle() : 2;
    }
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
    const double loadBefore = bench::LoadAverage();

    struct Figures
    {
        double firstFrameMs = -1.0;
        double idleCpuPercent = -1.0;
    };
    Figures platformDefault, software;
    // Best of three fresh starts for the first frame; the idle figure once, it spans 10 s.
    auto measure = [](Figures& f) {
        for (int i = 0; i < 3; ++i)
        {
            const double ms = RunChild("first-frame");
            if (ms >= 0 && (f.firstFrameMs < 0 || ms < f.firstFrameMs))
                f.firstFrameMs = ms;
        }
        f.idleCpuPercent = RunChild("idle");
    };
    measure(platformDefault);
    // What a virtual display does best: SDL's software renderer drawing straight into the window.
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    measure(software);
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    const double load = (loadBefore + bench::LoadAverage()) / 2;
    if (platformDefault.firstFrameMs < 0 || software.firstFrameMs < 0 || platformDefault.idleCpuPercent < 0 ||
        software.idleCpuPercent < 0)
    {
        std::fprintf(stderr, "the editor did not start on the virtual display\n");
        return 1;
    }

    for (const auto& [name, f] : {std::pair<const char*, const Figures&>{"default renderer", platformDefault},
                                  std::pair<const char*, const Figures&>{"software renderer", software}})
    {
        std::printf("%s: start-up to the first presented frame %.1f ms (goal: within 300 ms); idle window over "
                    "10 s %.2f %% of one core (goal: under 5 %%)\n",
                    name, f.firstFrameMs, f.idleCpuPercent);
    }
    std::printf("load average %.2f\n", load);
    std::printf("{\"benchmark\": \"editor\", \"first_frame_ms\": %.1f, \"idle_cpu_percent\": %.2f, "
                "\"first_frame_ms_software\": %.1f, \"idle_cpu_percent_software\": %.2f, \"first_frame_goal_ms\": 300, "
                "\"idle_cpu_goal_percent\": 5, \"load_average\": %.2f}\n",
                platformDefault.firstFrameMs, platformDefault.idleCpuPercent, software.firstFrameMs,
                software.idleCpuPercent, load);
    return 0;
}
