// Frame cost of the node-editor canvas: 100, 1,000 and 5,000 nodes of three pins each, one link
// per node, drawn through Dear ImGui into SDL's software renderer on the offscreen video driver,
// render to pixels included. The nodes stand in a square grid from the canvas origin and the
// canvas is shown as a flow opens, at zoom 1, in a 1280 x 720 window: the top-left nodes are in
// view, the rest lie outside it. The last figure is the 5,000-node canvas panned so that no node
// is in view. Before the JSON, for comparison, the 100 and 1,000-node canvases zoomed out to show
// every node at once (the worst case, where SDL's software rasteriser dominates).
// Prints one JSON line last: {"ms_per_frame": {"100": ..., "1000": ..., "5000": ...},
// "offscreen_ms_per_frame_5000": ...}.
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

    void Frame(const Canvas& canvas)
    {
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
        SDL_SetRenderDrawColor(m_Renderer, 26, 26, 26, 255);
        SDL_RenderClear(m_Renderer);
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), m_Renderer);
        SDL_RenderPresent(m_Renderer);
    }

    // Median of the frame times, after a few frames that bake glyphs and size every node.
    double MsPerFrame(const Canvas& canvas, int frames)
    {
        for (int i = 0; i < 5; ++i)
            Frame(canvas);
        std::vector<double> times;
        for (int i = 0; i < frames; ++i)
        {
            const double start = ThreadMs();
            Frame(canvas);
            times.push_back(ThreadMs() - start);
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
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
    const int sizes[] = {100, 1000, 5000};
    for (int nodes : {100, 1000})
    {
        Canvas canvas = MakeCanvas(nodes, true);
        double fitMs = bench.MsPerFrame(canvas, 20);
        NodeEditor::SetCurrentContext(canvas.context);
        std::printf("%d nodes, all in view at zoom %.3f: %.3f ms per frame\n", nodes, NodeEditor::GetZoom(), fitMs);
        NodeEditor::SetCurrentContext(nullptr);
        NodeEditor::DestroyContext(canvas.context);
    }
    double ms[3] = {};
    double offscreen = 0.0;
    for (int s = 0; s < 3; ++s)
    {
        Canvas canvas = MakeCanvas(sizes[s], false);
        ms[s] = bench.MsPerFrame(canvas, 60);
        NodeEditor::SetCurrentContext(canvas.context);
        std::printf("%d nodes at zoom 1: %.3f ms per frame\n", sizes[s], ms[s]);
        if (sizes[s] == 5000)
        {
            // Pan the whole grid beyond the left edge of the view.
            NodeEditor::SetPanning(ImVec2(-1.0e6f, 0.0f));
            NodeEditor::SetCurrentContext(nullptr);
            offscreen = bench.MsPerFrame(canvas, 60);
            std::printf("5000 nodes out of view: %.3f ms per frame\n", offscreen);
        }
        NodeEditor::SetCurrentContext(nullptr);
        NodeEditor::DestroyContext(canvas.context);
    }
    std::printf("{\"ms_per_frame\": {\"100\": %.3f, \"1000\": %.3f, \"5000\": %.3f}, \"offscreen_ms_per_frame_5000\": %.3f}\n",
                ms[0], ms[1], ms[2], offscreen);
    return 0;
}
