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
// processor time per frame with the whole frame rendered by SDL's software renderer beside it, at
// zoom 1 and zoomed out so that every node is in view. The flows are grids of Add nodes, each
// linked to its right-hand neighbour.
//
// Every per-frame figure of the view and the chat is timed as the running editor draws frames: the
// processor time of the whole process (every thread) over frames that each differ from the last
// (the pointer moves over the canvas, the chat's list turns a wheel step up), averaged, from polling
// events and Dear ImGui's new frame until its draw data is built (the view figure, inside a window
// that fills the display, the renderer left out) and until the frame is rendered and presented (the
// software frame). Not an identical frame timed again and again from warm caches, which runs low
// against the editor. The per-frame figures leave out the menu, palette and log panel around the
// canvas, presenting to a real screen and the first frames (glyphs baked, nodes sized, messages
// measured). Beside them, whole-process pairs: the running editor (Application's own iteration,
// software renderer, on the virtual display) with the 1,000-node flow open and every node in view,
// its processor time per frame while the pointer moves, round after round with the view figure.
//
// The view's own costs, each from a fresh process on SDL's offscreen driver with the software
// renderer, the real NodeEditorView (not bench_canvas's drawing): a 5,000-node grid panned so that
// no node is in view, the pointer moving over the canvas, per frame; a 1,000-node flow of String and Integer nodes (which carry inline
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
// map. Leaves out reading the canvas selection and drawing the pasted nodes.
//
// The chat: conversations of 2,000 and of 20,000 messages (user and assistant in turn, 60 to 600
// bytes each) drawn by the assistant's chat window in its tab, starting at the list's end, in a
// window that fills the display: the window's processor time per frame and the whole frame in
// SDL's software renderer, in paired rounds with a peer that draws the same texts as plain Dear
// ImGui wrapped text in a scrolled child (every message, as a list without clipping does) and
// nothing else; the median of the rounds' ratios. The goal stands for the whole frame. The
// assistant is started against a loopback address it never calls; the conversation is read from
// its file before the first frame. Leaves out the tab bar of the editor around the chat, the log
// panel and the first frames (every message measured once). Prints the load average and one JSON
// line last.
#include "SoftwareFrameBench.h"

#include "assistant/ConversationStore.h"
#include "assistant/OpenAIConversationWindow.h"
#include "assistant/OpenAIManager.h"
#include "assistant/TabStateFile.h"
#include "core/AtomicFile.h"
#include "core/Logger.h"
#include "core/PathManager.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/RunHost.h"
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
    // The pointer moves across the canvas between frames, over other nodes and pins each time, as
    // it does while a user looks over a flow; over empty canvas when no node is in view.
    const auto ms = window.ProcessMsPerFrame([&] { view.Render(); }, 60, [&](int frame) {
        if (!mouseOverCanvas && frame == 0)
            return;
        const float x = std::fmod(200.0f + 37.0f * static_cast<float>(frame), bench::SoftwareFrameBench::kWidth - 40.0f);
        const float y = std::fmod(150.0f + 23.0f * static_cast<float>(frame), bench::SoftwareFrameBench::kHeight - 40.0f);
        ImGui::GetIO().AddMousePosEvent(20.0f + x, 20.0f + y);
    });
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

// Child mode "editor-frame <flow.json> <zoom>": the running editor's processor time per frame (the
// whole process: events, menu, palette, canvas, log panel, rendering and presenting) with the flow
// open at that zoom, the pointer moving over the canvas between frames, in milliseconds.
int MeasureEditorFrame(const char* file, float zoom)
{
    // The renderer of the view figure's software frame: on the virtual display the default one is
    // OpenGL drawn by the processor on threads of its own, which would swamp the pair.
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    double ms = -1.0;
    const bool ok = WithEditor(
        [&](VeskApp& app, Clock::time_point) {
            std::shared_ptr<Flow> flow = Flow::LoadFromFile(file, false);
            if (!flow)
                return false;
            flow->viewport = FlowViewport{0.0f, 0.0f, zoom};
            VeskAppTestAccess::SetCurrentFlow(app, flow);
            VeskAppTestAccess::FlowSelectionMode(app) = false;
            VeskAppTestAccess::ShowFlowManager(app) = false;
            VeskAppTestAccess::ShowEditor(app) = true;
            int count = 0;
            SDL_Window** windows = SDL_GetWindows(&count);
            const SDL_WindowID id = count > 0 ? SDL_GetWindowID(windows[0]) : 0;
            SDL_free(windows);
            const auto move = [&](int frame) {
                SDL_Event motion{};
                motion.type = SDL_EVENT_MOUSE_MOTION;
                motion.motion.windowID = id;
                motion.motion.x = 300.0f + std::fmod(37.0f * static_cast<float>(frame), 800.0f);
                motion.motion.y = 150.0f + std::fmod(23.0f * static_cast<float>(frame), 450.0f);
                SDL_PushEvent(&motion);
            };
            for (int frame = 0; frame < 5; ++frame)
            {
                move(frame);
                app.RunIteration();
            }
            constexpr int kFrames = 60;
            const double before = CpuSeconds();
            for (int frame = 0; frame < kFrames; ++frame)
            {
                move(frame);
                app.RunIteration();
            }
            ms = (CpuSeconds() - before) * 1000.0 / kFrames;
            app.Shutdown();
            return true;
        },
        "[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n");
    std::printf("%.3f\n", ms);
    return ok ? 0 : 1;
}

// A conversation of `count` messages, user and assistant in turn, of 60 to 600 bytes.
ConversationData BenchConversation(size_t count)
{
    ConversationData conversation;
    conversation.id = "conv_bench000000";
    conversation.title = "Benchmark";
    const std::string words = "the flow reads the file, checks each row and writes a summary of what it found; ";
    for (size_t i = 0; i < count; ++i)
    {
        std::string content;
        const size_t bytes = 60 + (i * 137) % 541;
        while (content.size() < bytes)
            content += words;
        content.resize(bytes);
        conversation.messages.push_back(
            {i % 2 == 0 ? "user" : "assistant", std::to_string(i) + ": " + content, "2026-12-17T10:00:00Z"});
    }
    return conversation;
}

// Child mode "chat-frame <messages>": the chat window's time per frame and the whole frame in
// software, then the same for the plain-text peer, in milliseconds.
int MeasureChatFrame(size_t count)
{
    char pattern[] = "/tmp/vesk-bench-chat-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const ConversationData conversation = BenchConversation(count);
    PathManager paths;
    paths.Configure((root / "cache").string(), (root / "flows").string());
    paths.EnsureDirectories();
    const fs::path sessions = root / "flows" / "openai_sessions";
    ConversationTab tab;
    tab.conversationId = conversation.id;
    if (!ConversationStore::Save(sessions, conversation) ||
        !WriteFileAtomically(sessions / TabStateFile::kFileName, TabStateFile::ToJsonText({tab}, 0, {})))
        return 1;

    bench::SoftwareFrameBench window;
    if (!window.Open("bench_editor"))
        return 1;
    NodeRegistry registry;
    FlowExecutor executor;
    ExecutorRunHost runHost(executor, paths);
    OpenAIConversationWindow chat;
    bench::Paired built, whole;
    bool peerScrolled = false;
    {
        OpenAIManager manager;
        manager.SetApiRoot("http://127.0.0.1:9/v1");
        manager.SetWorkflowCallbacks([&] { return static_cast<RunHost*>(&runHost); }, [&] { return &registry; });
        manager.SetApiKey("sk-bench-never-sent");
        manager.SetEnabled(true);
        for (int i = 0; i < 500 && manager.GetStatus() != OpenAIStatus::Ready; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (manager.GetStatus() != OpenAIStatus::Ready ||
            manager.GetConversationMessages(conversation.id).size() != count)
            return 1;
        chat.SetOpenAIManager(&manager);
        // The peer draws the same texts as plain Dear ImGui wrapped text in a scrolled child (every
        // message, as a list without clipping does), and nothing else.
        const auto drawPeer = [&] {
            ImGui::BeginChild("Peer", ImVec2(0.0f, ImGui::GetContentRegionAvail().y - 120.0f));
            for (const ConversationMessage& message : conversation.messages)
                ImGui::TextWrapped("%s", message.content.c_str());
            if (!peerScrolled)
                ImGui::SetScrollHereY(1.0f);
            peerScrolled = true;
            ImGui::EndChild();
        };
        // Between frames the wheel turns a step up over the list, so each frame shows other
        // messages; rounds of the window and the peer in turn.
        const auto wheel = [](int) {
            ImGui::GetIO().AddMousePosEvent(bench::SoftwareFrameBench::kWidth / 2.0f, 200.0f);
            ImGui::GetIO().AddMouseWheelEvent(0.0f, 1.0f);
        };
        for (int round = 0; round < 9; ++round)
        {
            const auto subject = window.ProcessMsPerFrame([&] { chat.Render(); }, 8, wheel);
            const auto plain = window.ProcessMsPerFrame(drawPeer, 8, wheel);
            built.Add(subject.built, plain.built);
            whole.Add(subject.whole, plain.whole);
        }
        chat.SetOpenAIManager(nullptr);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    std::printf("%.3f %.3f %.3f %.3f %.3f\n", built.Subject(), whole.Subject(), built.Peer(), whole.Peer(),
                whole.Ratio());
    return 0;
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
        if (mode == "editor-frame" && argc > 3)
            return MeasureEditorFrame(argv[2], std::strtof(argv[3], nullptr));
        if (mode == "chat-frame" && argc > 2)
            return MeasureChatFrame(std::strtoul(argv[2], nullptr, 10));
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
    bench::Paired viewAgainstEditor;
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
        // The running editor beside the view figure: whole-process pairs, round after round.
        for (int round = 0; round < 3; ++round)
        {
            const std::vector<double> view = RunChildFigures("view-frame " + small.string() + " " + fitZoom, 2);
            const double editor = RunChildFigures("editor-frame " + small.string() + " " + fitZoom, 1)[0];
            if (view[0] > 0 && editor > 0)
                viewAgainstEditor.Add(view[0], editor);
        }
    }
    const std::vector<double> history = RunChildFigures("history", 2);
    std::error_code removeError;
    fs::remove_all(flows, removeError);
    const std::vector<double> chat = RunChildFigures("chat-frame 2000", 5);
    const std::vector<double> chatLong = RunChildFigures("chat-frame 20000", 5);

    // What a virtual display does best: SDL's software renderer drawing straight into the window.
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    measure(software);
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    const double load = (loadBefore + bench::LoadAverage()) / 2;
    if (platformDefault.firstFrameMs < 0 || software.firstFrameMs < 0 || platformDefault.idleCpuPercent < 0 ||
        software.idleCpuPercent < 0 || openLargeMs < 0 || viewZoomOne[0] < 0 || viewAllInView[0] < 0 ||
        openThroughListMs < 0 || viewOutOfView[0] < 0 || viewValues[0] < 0 || history[0] < 0 || chat[0] < 0 || chatLong[0] < 0)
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
    std::printf("1,000-node flow all in view, running editor beside the view: view %.3f ms, whole editor frame "
                "%.3f ms (process, software renderer); median ratio %.2f over %zu rounds\n",
                viewAgainstEditor.Subject(), viewAgainstEditor.Peer(), viewAgainstEditor.Ratio(),
                viewAgainstEditor.subject.size());
    for (const auto& [count, figures] : {std::pair<const char*, const std::vector<double>&>{"2,000", chat},
                                         std::pair<const char*, const std::vector<double>&>{"20,000", chatLong}})
        std::printf("%s-message chat per frame: window %.3f ms, software frame %.3f ms (goal: frame at most 16.7 ms); "
                    "plain wrapped text of every message %.3f ms, software frame %.3f ms; median ratio of the "
                    "frames %.3f\n",
                    count, figures[0], figures[1], figures[2], figures[3], figures[4]);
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
        "\"history_goal_ms\": 2, \"chat_2000_ms\": %.3f, \"chat_2000_software_frame_ms\": %.3f, "
        "\"chat_2000_peer_ms\": %.3f, \"chat_2000_peer_software_frame_ms\": %.3f, \"chat_2000_ratio\": %.3f, "
        "\"chat_20000_ms\": %.3f, \"chat_20000_software_frame_ms\": %.3f, \"chat_20000_peer_ms\": %.3f, "
        "\"chat_20000_peer_software_frame_ms\": %.3f, \"chat_20000_ratio\": %.3f, \"chat_frame_goal_ms\": 16.7, "
        "\"view_against_editor_view_ms\": %.3f, \"view_against_editor_editor_ms\": %.3f, "
        "\"view_against_editor_ratio\": %.2f, \"load_average\": %.2f}\n",
        platformDefault.firstFrameMs, platformDefault.idleCpuPercent, software.firstFrameMs, software.idleCpuPercent,
        openLargeMs, viewZoomOne[0], viewZoomOne[1], viewAllInView[0], viewAllInView[1], fitZoom, clipboard.Subject(),
        clipboard.Peer(), clipboard.Ratio(), openThroughListMs, viewOutOfView[0], viewValues[0], history[0], chat[0],
        chat[1], chat[2], chat[3], chat[4], chatLong[0], chatLong[1], chatLong[2], chatLong[3], chatLong[4],
        viewAgainstEditor.Subject(), viewAgainstEditor.Peer(), viewAgainstEditor.Ratio(), load);
    return 0;
}
