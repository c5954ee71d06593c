// Starts the real program on a virtual X display, waits for its window, saves a screenshot and
// checks that something was drawn. Every wait is bounded; the screenshot is kept as a test artifact.
#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/VeskInstall.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
// A child process that is ended (SIGTERM, then SIGKILL) when it goes out of scope.
class Child
{
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(2s); }

    // keepFd stays open in the child; output goes to outputFile (or /dev/null).
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd = -1,
               const std::string& outputFile = "/dev/null")
    {
        m_Pid = ::fork();
        if (m_Pid < 0)
            return false;
        if (m_Pid == 0)
        {
            int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != keepFd)
                    ::close(fd);
            for (const std::string& entry : env)
                ::putenv(const_cast<char*>(entry.c_str()));
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        return true;
    }

    // Waits for the exit; -1 when it did not end in time.
    int Wait(std::chrono::milliseconds timeout)
    {
        if (m_Pid <= 0)
            return m_Status;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline)
        {
            int status = 0;
            if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid)
            {
                m_Pid = 0;
                m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_Status;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    void Signal(int sig)
    {
        if (m_Pid > 0)
            ::kill(m_Pid, sig);
    }

    void Stop(std::chrono::milliseconds grace)
    {
        if (m_Pid <= 0)
            return;
        Signal(SIGTERM);
        if (Wait(grace) < 0)
        {
            Signal(SIGKILL);
            Wait(5s);
        }
    }

private:
    pid_t m_Pid = 0;
    int m_Status = -1;
};

// Starts Xvfb on a display number of its own choosing and returns it, or -1.
int StartXvfb(Child& xvfb)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    bool started = xvfb.Start({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                               "-nolisten", "tcp"},
                              {}, fds[1]);
    ::close(fds[1]);
    std::string number;
    if (started)
    {
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos)
        {
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char buffer[16];
            ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
            if (n <= 0)
                break;
            number.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fds[0]);
    try
    {
        return number.find('\n') == std::string::npos ? -1 : std::stoi(number);
    }
    catch (const std::exception&)
    {
        return -1;
    }
}

int CountColours(const fs::path& image)
{
    ProcessResult r = RunProcess({"/usr/bin/identify", "-format", "%k", image.string()}, {}, 30s);
    try
    {
        return r.exitCode == 0 ? std::stoi(r.out) : 0;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}
} // namespace

TEST(EditorScreenshot, FirstStartShowsTheSetupDialogOnARealDisplay)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xwininfo", "/usr/bin/import", "/usr/bin/identify"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/setup-deps.sh";

    Child xvfb;
    const int display = StartXvfb(xvfb);
    ASSERT_GE(display, 0) << "Xvfb did not start";
    const std::string displayName = ":" + std::to_string(display);

    VeskInstall install("", false);
    Child vesk;
    const fs::path output = install.Root() / "vesk-output.txt";
    ASSERT_TRUE(vesk.Start({install.Executable().string()},
                           {"DISPLAY=" + displayName, "SDL_VIDEO_DRIVER=x11", "SDL_RENDER_DRIVER=software",
                            "SDL_FRAMEBUFFER_ACCELERATION=0",
                            // In a sanitizer build: X11 and D-Bus libraries that SDL loads keep
                            // allocations until the process ends, some from libraries already unloaded.
                            "LSAN_OPTIONS=detect_leaks=0"},
                           -1,
                           output.string()));

    bool windowShown = false;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;)
    {
        ProcessResult r = RunProcess({"/usr/bin/xwininfo", "-display", displayName, "-name", "VESK Interface"}, {}, 10s);
        if (r.exitCode == 0 && r.out.find("Map State: IsViewable") != std::string::npos)
        {
            windowShown = true;
            break;
        }
        ASSERT_LT(vesk.Wait(0ms), 0) << "the editor ended early:\n" << ReadFileText(output);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(windowShown) << ReadFileText(output);

    // The first frames may not be presented yet: take shots until the dialog shows.
    const fs::path shot = install.Root() / "editor.png";
    int colours = 0;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;)
    {
        RunProcess({"/usr/bin/import", "-display", displayName, "-window", "VESK Interface", shot.string()}, {}, 20s);
        colours = CountColours(shot);
        if (colours > 16)
            break;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_GT(colours, 16) << "the window looks blank";

    std::error_code ec;
    fs::create_directories(VESK_TEST_ARTIFACTS_DIR, ec);
    fs::copy_file(shot, fs::path(VESK_TEST_ARTIFACTS_DIR) / "editor-first-start.png",
                  fs::copy_options::overwrite_existing, ec);

    // SDL turns SIGTERM into a quit event: the editor shuts down cleanly.
    vesk.Signal(SIGTERM);
    EXPECT_EQ(vesk.Wait(20s), 0) << ReadFileText(output);
    const std::string log = ReadFileText(output);
    EXPECT_NE(log.find("Configuration missing - showing setup dialog"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(install.Root() / "vesk.ini")) << "the setup was not completed";
    EXPECT_TRUE(fs::exists(install.Root() / "imgui.ini")) << "the layout file lies beside the executable";
}
