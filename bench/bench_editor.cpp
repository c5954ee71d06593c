// The editor on a virtual X display, each figure from a fresh process (this program started again
// in a child mode): the time from constructing the application to its first presented frame, and
// the processor time an idle editor window uses over 10 seconds while the application's own loop
// (Application::Run) runs it, measured from 1.5 s after start-up, once the loop has gone idle.
// Both for the platform's default renderer and for SDL's software renderer. A first start (the
// setup dialog on screen) in a fresh directory. Leaves out the process start before main and
// Xvfb's own processor time. Needs Xvfb (scripts/setup-deps.sh).
//
// With an open flow: the time from constructing the application (settings present) to its first
// presented frame showing a 10,000-node flow, the flow read from its flow.json in between, the
// renderer the platform's default; and, for a 1,000-node flow read from its file, the flow view's
// own processor time per frame (from the frame's start until Dear ImGui's draw data is built, the
// view drawing the flow inside a window that fills the display, the renderer left out) with the
// whole frame rendered by SDL's software renderer beside it, at zoom 1 and zoomed out so that every
// node is in view. The flows are grids of Add nodes, each linked to its right-hand neighbour. The
// per-frame figures leave out the menu, palette and log panel around the canvas, window events,
// presenting to a screen and the first frames (glyphs baked, nodes sized).
//
// The view's own costs, each from a fresh process on SDL's offscreen driver with the software
// renderer, the real NodeEditorView (not bench_canvas's drawing): a 5,000-node grid panned so that
// no node is in view, the pointer resting over the canvas, per frame; a 1,000-node flow of String and Integer nodes (which carry inline
// value editors) zoomed so that every node is in view, per frame; and the time from constructing the
// application to the first frame showing a 10,000-node flow opened through the flow list (the
// list's scan of the flows directory, which holds it and a 1,000-node flow, the Open Flow command,
// the flow read and bound), the renderer the platform's default. The node menu's "History" tab
// drawing a full history of 100 runs, every entry open, per frame (leaves out the rest of the
// node menu). No peer draws the same view: these figures stand against their goals.
//
// The node clipboard: copying 1,000 nodes (each with two properties) and the 2,000 links among them
// out of a flow and pasting them back into it (new ids, links remapped, the copy placed), in
// process, beside a peer that does the same copying and remapping with plain vectors and a hash
// map. Leaves out reading the canvas selection and drawing the pasted nodes. Prints one JSON line
// last.
#include "SoftwareFrameBench.h"

#include "core/Logger.h"
#include "core/PathManager.h"
#include "engine/Flow.h"
#include "main/VeskApp.h"
#include "main/VeskAppTestAccess.h"
#include "nodes/BuiltinNodes.h"
#include "ui/NodeClipboard.h"
#include "ui/NodeEditorView.h"
#include "ui/NodeMenu.h"

#include <imgui_internal.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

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
// A start in a fresh directory beside a fake executable, a first start unless `settings` names the
// text of vesk.ini; `measure` gets the constructed app.
template <typename Measure>
bool WithEditor(Measure measure, const char* settings = nullptr)
{
    char pattern[] = "/tmp/vesk-bench-editor-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const fs::path oldDirectory = fs::current_path();
    fs::current_path(dir);
    if (settings && !bench::WriteAtomically((dir / "vesk.ini").string(), settings))
        return false;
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

constexpr float kColumnStep = 260.0f;
constexpr float kRowStep = 140.0f;

// A square grid of Add nodes, each node's Result linked to the next one's A along its row.
bool WriteGridFlow(const fs::path& file, int nodes)
{
    Flow flow;
    flow.name = file.parent_path().filename().string();
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(nodes))));
    for (int i = 0; i < nodes; ++i)
        flow.AddNode(FlowNode{i + 1,
                              "MathAdd",
                              40.0f + kColumnStep * static_cast<float>(i % columns),
                              40.0f + kRowStep * static_cast<float>(i / columns),
                              {}});
    for (int i = 0; i + 1 < nodes; ++i)
        if ((i + 1) % columns != 0)
            flow.AddLink(FlowLink{i + 1, i + 1, "Result", i + 2, "A"});
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    return Flow::SaveToFile(&flow, file.string());
}

// The zoom at which every node of the grid flow lies in the benchmark's window.
float FitAllZoom(int nodes)
{
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(nodes))));
    const int rows = (nodes + columns - 1) / columns;
    const float width = static_cast<float>(bench::SoftwareFrameBench::kWidth);
    const float height = static_cast<float>(bench::SoftwareFrameBench::kHeight);
    return std::min(width / (kColumnStep * static_cast<float>(columns) + 80.0f),
                    height / (kRowStep * static_cast<float>(rows) + 80.0f));
}

// Child mode "view-frame <flow.json> <zoom> [<pan x> <pan y>]": the view's time per frame and the
// whole frame in software, in milliseconds.
int MeasureViewFrame(const char* file, float zoom, float panX, float panY, bool mouseOverCanvas)
{
    bench::SoftwareFrameBench window;
    if (!window.Open("bench_editor"))
        return 1;
    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());
    std::unique_ptr<Flow> flow = Flow::LoadFromFile(file, false);
    if (!flow)
        return 1;
    flow->viewport = FlowViewport{panX, panY, zoom};
    NodeEditorView view;
    if (!view.InitializeTheme())
        return 1;
    view.SetNodeRegistry(&registry);
    view.SetFlow(flow.get());
    const auto ms = window.MsPerFrame(
        [&] {
            // Where a user's pointer rests while looking at the canvas (applied from the next frame).
            if (mouseOverCanvas)
                ImGui::GetIO().AddMousePosEvent(bench::SoftwareFrameBench::kWidth / 2.0f,
                                                bench::SoftwareFrameBench::kHeight / 2.0f);
            view.Render();
        },
        60);
    view.SetFlow(nullptr);
    std::printf("%.3f %.3f\n", ms.built, ms.whole);
    return 0;
}

// Child mode "open-flow <flow.json>": milliseconds from constructing the application to its first
// presented frame with the flow read from the file and open in the editor.
int MeasureFirstFrameWithFlow(const char* file)
{
    double ms = 0.0;
    const bool ok = WithEditor(
        [&](VeskApp& app, Clock::time_point begin) {
            std::shared_ptr<Flow> flow = Flow::LoadFromFile(file, false);
            if (!flow)
                return false;
            VeskAppTestAccess::SetCurrentFlow(app, flow);
            VeskAppTestAccess::FlowSelectionMode(app) = false;
            VeskAppTestAccess::ShowFlowManager(app) = false;
            VeskAppTestAccess::ShowEditor(app) = true;
            app.RunIteration();
            ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            app.Shutdown();
            return true;
        },
        "[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n");
    std::printf("%.3f\n", ms);
    return ok ? 0 : 1;
}

// Child mode "open-via-list <flows directory> <flow id>": milliseconds from constructing the
// application to its first presented frame showing the flow, opened as the flow list opens it.
int MeasureOpenThroughFlowList(const char* flowsDirectory, const char* flowId)
{
    double ms = 0.0;
    const std::string settings =
        std::string("[Paths]\nCacheDirectory = cache\nFlowsDirectory = ") + flowsDirectory + "\n";
    const bool ok = WithEditor(
        [&](VeskApp& app, Clock::time_point begin) {
            app.RunIteration(); // the flow selection, its list read from the flows directory
            Command open;
            open.id = CommandId::OpenFlow;
            open.source = CommandSource::FlowSelection;
            open.target = flowId;
            VeskAppTestAccess::Post(app, open);
            for (int frame = 0; frame < 5; ++frame)
            {
                app.RunIteration();
                if (VeskAppTestAccess::CurrentFlowId(app) == flowId && VeskAppTestAccess::ShowEditor(app))
                {
                    ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
                    break;
                }
            }
            app.Shutdown();
            return ms > 0.0;
        },
        settings.c_str());
    std::printf("%.3f\n", ms);
    return ok ? 0 : 1;
}

// A grid of String and Integer nodes in turn, each with its value typed in.
bool WriteValueGridFlow(const fs::path& file, int nodes)
{
    Flow flow;
    flow.name = file.parent_path().filename().string();
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(nodes))));
    for (int i = 0; i < nodes; ++i)
    {
        const bool text = i % 2 == 0;
        flow.AddNode(
            FlowNode{i + 1,
                     text ? "String" : "Integer",
                     40.0f + kColumnStep * static_cast<float>(i % columns),
                     40.0f + kRowStep * static_cast<float>(i / columns),
                     {{text ? "text" : "value", text ? "text of node " + std::to_string(i) : std::to_string(i)}}});
    }
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    return Flow::SaveToFile(&flow, file.string());
}

// Child mode "history": the "History" tab drawing 100 runs, every entry open, per frame in ms.
int MeasureHistoryPanel()
{
    bench::SoftwareFrameBench window;
    if (!window.Open("bench_editor"))
        return 1;
    Flow flow;
    for (int k = 0; k < 100; ++k)
    {
        char timestamp[32];
        std::snprintf(timestamp, sizeof(timestamp), "2026-12-17T10:%02d:%02dZ", k / 60, k % 60);
        const bool success = k % 3 != 0;
        flow.AddHistoryEntry(ExecutionHistoryEntry{
            timestamp, "ButtonEvent", k + 1, success, 20 + k,
            success ? ""
                    : "Commandline: the command ended with exit code 2 after writing to its error stream: " +
                          std::string(120, 'x')});
    }
    NodeMenu menu;
    menu.m_Flow = &flow;
    const auto draw = [&] { menu.RenderExecutionHistoryPanel(); };
    window.Frame(draw);
    // Open every header, as a click on each would leave it.
    for (ImGuiWindow* list : ImGui::GetCurrentContext()->Windows)
    {
        if (std::string(list->Name).find("ExecutionHistoryList") == std::string::npos)
            continue;
        for (size_t i = 0; i < flow.executionHistory.size(); ++i)
        {
            const ExecutionHistoryEntry& e = flow.executionHistory[flow.executionHistory.size() - 1 - i];
            const std::string scope =
                "HistoryEntry_" + std::to_string(i) + "_" + e.timestamp + "_" + std::to_string(e.triggerNodeId);
            const std::string header =
                e.timestamp + " - " + e.triggerType + " (Node " + std::to_string(e.triggerNodeId) + ")";
            list->StateStorage.SetInt(ImHashStr(header.c_str(), 0, ImHashStr(scope.c_str(), 0, list->ID)), 1);
        }
    }
    const auto ms = window.MsPerFrame(draw, 120);
    std::printf("%.3f %.3f\n", ms.built, ms.whole);
    return 0;
}

// Runs this program in a child mode and reads the figures it prints; negative on failure.
std::vector<double> RunChildFigures(const std::string& arguments, size_t count)
{
    const std::string command = fs::canonical("/proc/self/exe").string() + " " + arguments + " 2>/dev/null";
    std::vector<double> figures(count, -1.0);
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        for (double& figure : figures)
            if (std::fscanf(pipe, "%lf", &figure) != 1)
                figure = -1.0;
        if (::pclose(pipe) != 0)
            figures.assign(count, -1.0);
    }
    return figures;
}

double RunChild(const char* mode) { return RunChildFigures(mode, 1)[0]; }

// A flow of `nodes` String nodes, each linked to the next two.
Flow ClipboardFlow(int nodes)
{
    Flow flow;
    for (int i = 1; i <= nodes; ++i)
        flow.AddNode(FlowNode{i,
                              "String",
                              40.0f + 200.0f * static_cast<float>(i % 40),
                              40.0f + 140.0f * static_cast<float>(i / 40),
                              {{"Value", "text of node " + std::to_string(i)}, {"Label", "n"}}});
    int32_t link = 1;
    for (int i = 1; i <= nodes; ++i)
        for (int step : {1, 2})
            flow.AddLink(FlowLink{link++, i, "Value", (i - 1 + step) % nodes + 1, "Input"});
    return flow;
}

// Copy and paste of 1,000 nodes with 2,000 links, milliseconds: the clipboard's and the peer's.
bench::Paired MeasureClipboard()
{
    const Flow source = ClipboardFlow(1000);
    std::vector<int32_t> ids;
    for (const FlowNode& node : source.nodes)
        ids.push_back(node.id);
    bench::Paired paired;
    for (int round = 0; round < 15; ++round)
    {
        Flow subjectFlow = source;
        auto begin = Clock::now();
        NodeClipboard clipboard;
        clipboard.Copy(subjectFlow, ids);
        const NodeClipboard::PasteResult result = clipboard.PasteInto(subjectFlow, 500.0f, 500.0f, 1, 1);
        const double subject = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        if (result.nodeCount != 1000 || result.linkCount != 2000)
            return {};

        // The same copying and remapping, written plainly.
        Flow peerFlow = source;
        begin = Clock::now();
        std::vector<FlowNode> nodes(peerFlow.nodes.begin(), peerFlow.nodes.end());
        std::vector<FlowLink> links(peerFlow.links.begin(), peerFlow.links.end());
        std::unordered_map<int32_t, int32_t> newIds;
        int32_t next = 1001;
        for (FlowNode& node : nodes)
        {
            newIds[node.id] = next;
            node.id = next++;
            node.x += 10.0f;
            peerFlow.nodes.push_back(std::move(node));
        }
        int32_t nextLink = 2001;
        for (FlowLink& link : links)
        {
            link.id = nextLink++;
            link.fromNode = newIds[link.fromNode];
            link.toNode = newIds[link.toNode];
            peerFlow.links.push_back(std::move(link));
        }
        const double peer = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        if (peerFlow.links.size() != 4000)
            return {};
        paired.Add(subject, peer);
    }
    return paired;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        const std::string mode = argv[1];
        if (mode == "view-frame" && argc > 3)
            return MeasureViewFrame(
                argv[2], std::strtof(argv[3], nullptr), argc > 5 ? std::strtof(argv[4], nullptr) : 0.0f,
                argc > 5 ? std::strtof(argv[5], nullptr) : 0.0f, argc > 6 && std::string(argv[6]) == "mouse");
        if (mode == "grid" && argc > 3)
            return WriteGridFlow(argv[2], std::atoi(argv[3])) ? 0 : 1;
        if (mode == "open-flow" && argc > 2)
            return MeasureFirstFrameWithFlow(argv[2]);
        if (mode == "open-via-list" && argc > 3)
            return MeasureOpenThroughFlowList(argv[2], argv[3]);
        if (mode == "history")
            return MeasureHistoryPanel();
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
    const bench::Paired clipboard = MeasureClipboard();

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

    // The flows the editor opens, written once for every child.
    char flowsPattern[] = "/tmp/vesk-bench-flows-XXXXXX";
    const fs::path flows = ::mkdtemp(flowsPattern);
    const fs::path small = flows / "grid1000" / "flow.json";
    const fs::path large = flows / "grid10000" / "flow.json";
    const fs::path outOfView = flows / "grid5000" / "flow.json";
    const fs::path values = flows / "values1000" / "flow.json";
    const bool written = WriteGridFlow(small, 1000) && WriteGridFlow(large, 10000) && WriteGridFlow(outOfView, 5000) &&
                         WriteValueGridFlow(values, 1000);
    double openThroughListMs = -1.0;
    std::vector<double> viewOutOfView{-1.0, -1.0}, viewValues{-1.0, -1.0};
    double openLargeMs = -1.0;
    std::vector<double> viewZoomOne{-1.0, -1.0}, viewAllInView{-1.0, -1.0};
    char fitZoom[32];
    std::snprintf(fitZoom, sizeof(fitZoom), "%.6f", FitAllZoom(1000));
    if (written)
    {
        for (int i = 0; i < 3; ++i)
        {
            const double ms = RunChildFigures("open-flow " + large.string(), 1)[0];
            if (ms >= 0 && (openLargeMs < 0 || ms < openLargeMs))
                openLargeMs = ms;
        }
        // The list scans a directory that holds the large flow and the small one.
        const fs::path listed = flows / "listed";
        std::error_code ec;
        fs::create_directories(listed / "grid10000", ec);
        fs::create_directories(listed / "grid1000", ec);
        fs::copy_file(large, listed / "grid10000" / "flow.json", ec);
        fs::copy_file(small, listed / "grid1000" / "flow.json", ec);
        for (int i = 0; i < 3; ++i)
        {
            const double ms = RunChildFigures("open-via-list " + listed.string() + " grid10000", 1)[0];
            if (ms >= 0 && (openThroughListMs < 0 || ms < openThroughListMs))
                openThroughListMs = ms;
        }
        viewZoomOne = RunChildFigures("view-frame " + small.string() + " 1", 2);
        viewAllInView = RunChildFigures("view-frame " + small.string() + " " + fitZoom, 2);
        viewOutOfView = RunChildFigures("view-frame " + outOfView.string() + " 1 -100000 -100000 mouse", 2);
        viewValues = RunChildFigures("view-frame " + values.string() + " " + fitZoom, 2);
    }
    const std::vector<double> history = RunChildFigures("history", 2);
    std::error_code removeError;
    fs::remove_all(flows, removeError);

    // What a virtual display does best: SDL's software renderer drawing straight into the window.
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    measure(software);
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    const double load = (loadBefore + bench::LoadAverage()) / 2;
    if (platformDefault.firstFrameMs < 0 || software.firstFrameMs < 0 || platformDefault.idleCpuPercent < 0 ||
        software.idleCpuPercent < 0 || openLargeMs < 0 || viewZoomOne[0] < 0 || viewAllInView[0] < 0 ||
        openThroughListMs < 0 || viewOutOfView[0] < 0 || viewValues[0] < 0 || history[0] < 0)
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
    std::printf("10,000-node flow: start-up to the first frame showing it %.1f ms (goal: within 1000 ms)\n",
                openLargeMs);
    std::printf("1,000-node flow, view per frame: at zoom 1 %.3f ms (software frame %.3f ms); every node in view at "
                "zoom %s %.3f ms (software frame %.3f ms; goal: view at most 8 ms)\n",
                viewZoomOne[0], viewZoomOne[1], fitZoom, viewAllInView[0], viewAllInView[1]);
    std::printf("clipboard: copy and paste of 1,000 nodes with 2,000 links %.2f ms (goal: within 50 ms); the same "
                "copying written plainly %.2f ms; median ratio %.2f\n",
                clipboard.Subject(), clipboard.Peer(), clipboard.Ratio());
    std::printf("10,000-node flow opened through the flow list: start-up to the first frame showing it %.1f ms "
                "(goal: within 1000 ms)\n",
                openThroughListMs);
    std::printf("5,000 nodes out of view: view per frame %.3f ms (goal: at most 1 ms; software frame %.3f ms)\n",
                viewOutOfView[0], viewOutOfView[1]);
    std::printf("1,000 String and Integer nodes all in view: view per frame %.3f ms (goal: at most 8 ms; software "
                "frame %.3f ms)\n",
                viewValues[0], viewValues[1]);
    std::printf("history tab, 100 runs all open: %.3f ms per frame (goal: at most 2 ms; software frame %.3f ms)\n",
                history[0], history[1]);
    std::printf("load average %.2f\n", load);
    std::printf(
        "{\"benchmark\": \"editor\", \"first_frame_ms\": %.1f, \"idle_cpu_percent\": %.2f, "
        "\"first_frame_ms_software\": %.1f, \"idle_cpu_percent_software\": %.2f, \"first_frame_goal_ms\": 300, "
        "\"idle_cpu_goal_percent\": 5, \"open_10000_first_frame_ms\": %.1f, \"open_first_frame_goal_ms\": 1000, "
        "\"view_1000_zoom1_ms\": %.3f, \"view_1000_zoom1_software_frame_ms\": %.3f, "
        "\"view_1000_all_in_view_ms\": %.3f, \"view_1000_all_in_view_software_frame_ms\": %.3f, "
        "\"view_all_in_view_zoom\": %s, \"view_goal_ms\": 8, \"clipboard_1000_ms\": %.3f, "
        "\"clipboard_peer_ms\": %.3f, \"clipboard_ratio\": %.2f, \"clipboard_goal_ms\": 50, "
        "\"open_10000_through_list_ms\": %.1f, \"view_5000_out_of_view_ms\": %.3f, \"out_of_view_goal_ms\": 1, "
        "\"view_1000_values_in_view_ms\": %.3f, \"values_in_view_goal_ms\": 8, \"history_100_open_ms\": %.3f, "
        "\"history_goal_ms\": 2, \"load_average\": %.2f}\n",
        platformDefault.firstFrameMs, platformDefault.idleCpuPercent, software.firstFrameMs, software.idleCpuPercent,
        openLargeMs, viewZoomOne[0], viewZoomOne[1], viewAllInView[0], viewAllInView[1], fitZoom, clipboard.Subject(),
        clipboard.Peer(), clipboard.Ratio(), openThroughListMs, viewOutOfView[0], viewValues[0], history[0], load);
    return 0;
}
