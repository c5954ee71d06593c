// Frame cost of the node-editor canvas: 100, 1,000 and 5,000 nodes of three pins each, one link
// per node, drawn through Dear ImGui into SDL's software renderer on the offscreen video driver, in
// a 1280 x 720 window. The nodes stand in a square grid. The headline is the 1,000-node flow zoomed
// out so that every node is in view, reported twice: the widget's own time per frame (from the
// frame's start until Dear ImGui's draw data is built, the canvas and its nodes' contents
// included, the renderer left out) and the whole frame rendered to pixels in software. Beside it
// the same two figures at zoom 1, where the top-left nodes are in view and the rest lie outside
// it, and for the 5,000-node canvas panned so that no node is in view. Processor time of the one
// thread that does all of it; window events, presenting to a screen and the first frames (glyphs
// baked, nodes sized) are left out. Prints one JSON line last.
#include "BenchSupport.h"

#include "core/Logger.h"
#include "ui/NodeEditor.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <ctime>
#include <vector>

namespace
{
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr float kColumnStep = 220.0f;
constexpr float kRowStep = 120.0f;

struct Canvas
{
    int nodes = 0;
    int columns = 0;
    NodeEditorContext* context = nullptr;
};

NodeEditor::PinId InputPin(int node, int pin)
{
    return static_cast<NodeEditor::PinId>(node) * 4 + 1 + pin;
}
NodeEditor::PinId OutputPin(int node)
{
    return static_cast<NodeEditor::PinId>(node) * 4 + 3;
}

// What the flow view draws per node: a title and one labelled row per pin, coloured by type.
void DrawCanvas(const Canvas& canvas)
{
    static const char* kTitles[] = {"Add", "Format Text", "Read File", "Compare"};
    for (int i = 0; i < canvas.nodes; ++i)
    {
        const NodeEditor::NodeId id = static_cast<NodeEditor::NodeId>(i) + 1;
        NodeEditor::BeginNode(id);
        ImGui::TextUnformatted(kTitles[i % 4]);
        NodeEditor::PushPinColor(ImVec4(0.2f, 0.8f, 0.9f, 1.0f));
        NodeEditor::BeginPin(InputPin(i, 0), NodeEditor::PinKind_Input);
        ImGui::TextUnformatted("A");
        NodeEditor::EndPin();
        NodeEditor::BeginPin(InputPin(i, 1), NodeEditor::PinKind_Input);
        ImGui::TextUnformatted("B");
        NodeEditor::EndPin();
        NodeEditor::BeginPin(OutputPin(i), NodeEditor::PinKind_Output);
        ImGui::TextUnformatted("Result");
        NodeEditor::EndPin();
        NodeEditor::PopPinColor();
        NodeEditor::EndNode();
    }
    for (int i = 0; i < canvas.nodes; ++i)
    {
        // Each node feeds the next one; the last closes the chain back to the first.
        const int next = (i + 1) % canvas.nodes;
        NodeEditor::Link(static_cast<NodeEditor::LinkId>(i) + 1, OutputPin(i), InputPin(next, 0),
                         ImVec4(0.2f, 0.8f, 0.9f, 1.0f), 2.0f);
    }
}

Canvas MakeCanvas(int nodes, bool fitAll)
{
    Canvas canvas;
    canvas.nodes = nodes;
    canvas.columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(nodes))));
    const int rows = (nodes + canvas.columns - 1) / canvas.columns;
    canvas.context = NodeEditor::CreateContext();
    NodeEditor::SetCurrentContext(canvas.context);
    for (int i = 0; i < nodes; ++i)
        NodeEditor::SetNodePosition(static_cast<NodeEditor::NodeId>(i) + 1,
                                    ImVec2(20.0f + kColumnStep * static_cast<float>(i % canvas.columns),
                                           20.0f + kRowStep * static_cast<float>(i / canvas.columns)));
    const float fit = std::min(kWidth / (kColumnStep * static_cast<float>(canvas.columns) + 40.0f),
                               kHeight / (kRowStep * static_cast<float>(rows) + 40.0f));
    NodeEditor::SetZoom(fitAll ? std::min(fit, 1.0f) : 1.0f);
    NodeEditor::SetCurrentContext(nullptr);
    return canvas;
}

// The frame runs wholly on this thread (the software renderer included) and waits for nothing,
// so its processor time is its cost, unlike wall time also when other work shares the machine.
double ThreadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

class Bench
{
public:
    bool Open()
    {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        // Otherwise the offscreen driver shows its framebuffer through a hidden software OpenGL
        // renderer, which costs about 9 ms a frame by itself and draws nothing of the canvas.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (!SDL_Init(SDL_INIT_VIDEO))
            return false;
        m_Window = SDL_CreateWindow("bench_canvas", kWidth, kHeight, 0);
        m_Renderer = m_Window ? SDL_CreateRenderer(m_Window, "software") : nullptr;
        if (!m_Renderer)
            return false;
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::StyleColorsDark();
        return ImGui_ImplSDL3_InitForSDLRenderer(m_Window, m_Renderer) && ImGui_ImplSDLRenderer3_Init(m_Renderer);
    }

    ~Bench()
    {
        if (ImGui::GetCurrentContext())
        {
            ImGui_ImplSDLRenderer3_Shutdown();
            ImGui_ImplSDL3_Shutdown();
            ImGui::DestroyContext();
        }
        if (m_Renderer)
            SDL_DestroyRenderer(m_Renderer);
        if (m_Window)
            SDL_DestroyWindow(m_Window);
        SDL_Quit();
    }

    struct FrameMs
    {
        double widget = 0.0;
        double whole = 0.0;
    };

    FrameMs Frame(const Canvas& canvas)
    {
        const double start = ThreadMs();
        SDL_Event event;
        while (SDL_PollEvent(&event))
            ImGui_ImplSDL3_ProcessEvent(&event);
        ImGui_ImplSDLRenderer3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(static_cast<float>(kWidth), static_cast<float>(kHeight)));
        // The window clears to the canvas background that the flow view's theme gives its child
        // window; the host window draws nothing of its own.
        ImGui::Begin("Node Editor", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground);
        NodeEditor::SetCurrentContext(canvas.context);
        if (NodeEditor::Begin("Node Editor"))
        {
            DrawCanvas(canvas);
            NodeEditor::End();
        }
        NodeEditor::SetCurrentContext(nullptr);
        ImGui::End();
        ImGui::Render();
        const double built = ThreadMs();
        SDL_SetRenderDrawColor(m_Renderer, 26, 26, 26, 255);
        SDL_RenderClear(m_Renderer);
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), m_Renderer);
        SDL_RenderPresent(m_Renderer);
        return FrameMs{built - start, ThreadMs() - start};
    }

    // Medians of the frame times, after a few frames that bake glyphs and size every node.
    FrameMs MsPerFrame(const Canvas& canvas, int frames)
    {
        for (int i = 0; i < 5; ++i)
            Frame(canvas);
        std::vector<double> widget, whole;
        for (int i = 0; i < frames; ++i)
        {
            const FrameMs ms = Frame(canvas);
            widget.push_back(ms.widget);
            whole.push_back(ms.whole);
        }
        return FrameMs{bench::Median(widget), bench::Median(whole)};
    }

private:
    SDL_Window* m_Window = nullptr;
    SDL_Renderer* m_Renderer = nullptr;
};
} // namespace

int main()
{
    Logger::Instance().SetLevel(LogLevelWarn);
    Bench bench;
    if (!bench.Open())
    {
        std::fprintf(stderr, "bench_canvas: cannot open an offscreen SDL window: %s\n", SDL_GetError());
        return 1;
    }
    const double loadBefore = bench::LoadAverage();
    Bench::FrameMs allInView[2];
    float allInViewZoom = 1.0f;
    const int fitSizes[] = {100, 1000};
    for (int s = 0; s < 2; ++s)
    {
        Canvas canvas = MakeCanvas(fitSizes[s], true);
        allInView[s] = bench.MsPerFrame(canvas, 30);
        NodeEditor::SetCurrentContext(canvas.context);
        allInViewZoom = NodeEditor::GetZoom();
        std::printf("%d nodes, all in view at zoom %.3f: widget %.3f ms, whole frame %.3f ms\n", fitSizes[s],
                    allInViewZoom, allInView[s].widget, allInView[s].whole);
        NodeEditor::SetCurrentContext(nullptr);
        NodeEditor::DestroyContext(canvas.context);
    }
    const int sizes[] = {100, 1000, 5000};
    Bench::FrameMs zoomOne[3];
    Bench::FrameMs outOfView;
    for (int s = 0; s < 3; ++s)
    {
        Canvas canvas = MakeCanvas(sizes[s], false);
        zoomOne[s] = bench.MsPerFrame(canvas, 60);
        std::printf("%d nodes at zoom 1 (top-left in view): widget %.3f ms, whole frame %.3f ms\n", sizes[s],
                    zoomOne[s].widget, zoomOne[s].whole);
        if (sizes[s] == 5000)
        {
            // Pan the whole grid beyond the left edge of the view.
            NodeEditor::SetCurrentContext(canvas.context);
            NodeEditor::SetPanning(ImVec2(-1.0e6f, 0.0f));
            NodeEditor::SetCurrentContext(nullptr);
            outOfView = bench.MsPerFrame(canvas, 60);
            std::printf("5000 nodes out of view: widget %.3f ms, whole frame %.3f ms\n", outOfView.widget,
                        outOfView.whole);
        }
        NodeEditor::DestroyContext(canvas.context);
    }
    const double load = (loadBefore + bench::LoadAverage()) / 2;
    std::printf("goals: 1000 nodes all in view, widget at most 8 ms; 5000 out of view at most 1 ms; load average "
                "%.2f\n",
                load);
    std::printf("{\"benchmark\": \"canvas\", \"all_in_view_1000_widget_ms\": %.3f, \"all_in_view_1000_frame_ms\": %.3f, "
                "\"all_in_view_zoom\": %.3f, \"all_in_view_100_widget_ms\": %.3f, \"all_in_view_100_frame_ms\": %.3f, "
                "\"zoom1_widget_ms\": {\"100\": %.3f, \"1000\": %.3f, \"5000\": %.3f}, "
                "\"zoom1_frame_ms\": {\"100\": %.3f, \"1000\": %.3f, \"5000\": %.3f}, "
                "\"out_of_view_5000_widget_ms\": %.3f, \"out_of_view_5000_frame_ms\": %.3f, "
                "\"widget_goal_ms\": 8, \"out_of_view_goal_ms\": 1, \"load_average\": %.2f}\n",
                allInView[1].widget, allInView[1].whole, allInViewZoom, allInView[0].widget, allInView[0].whole,
                zoomOne[0].widget, zoomOne[1].widget, zoomOne[2].widget, zoomOne[0].whole, zoomOne[1].whole,
                zoomOne[2].whole, outOfView.widget, outOfView.whole, load);
    return 0;
}
