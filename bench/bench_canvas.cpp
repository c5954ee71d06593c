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
#include "SoftwareFrameBench.h"

#include "core/Logger.h"
#include "ui/NodeEditor.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = bench::SoftwareFrameBench::kWidth;
constexpr int kHeight = bench::SoftwareFrameBench::kHeight;
constexpr float kColumnStep = 220.0f;
constexpr float kRowStep = 120.0f;

struct Canvas
{
    int nodes = 0;
    int columns = 0;
    NodeEditorContext* context = nullptr;
};

NodeEditor::PinId InputPin(int node, int pin) { return static_cast<NodeEditor::PinId>(node) * 4 + 1 + pin; }
NodeEditor::PinId OutputPin(int node) { return static_cast<NodeEditor::PinId>(node) * 4 + 3; }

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

// The canvas as the flow view begins and ends it, inside the benchmark's window.
std::function<void()> CanvasDrawing(const Canvas& canvas)
{
    return [&canvas] {
        NodeEditor::SetCurrentContext(canvas.context);
        if (NodeEditor::Begin("Node Editor"))
        {
            DrawCanvas(canvas);
            NodeEditor::End();
        }
        NodeEditor::SetCurrentContext(nullptr);
    };
}
} // namespace

int main()
{
    Logger::Instance().SetLevel(LogLevelWarn);
    bench::SoftwareFrameBench bench;
    if (!bench.Open("bench_canvas"))
    {
        std::fprintf(stderr, "bench_canvas: cannot open an offscreen SDL window: %s\n", SDL_GetError());
        return 1;
    }
    const double loadBefore = bench::LoadAverage();
    bench::SoftwareFrameBench::FrameMs allInView[2];
    float allInViewZoom = 1.0f;
    const int fitSizes[] = {100, 1000};
    for (int s = 0; s < 2; ++s)
    {
        Canvas canvas = MakeCanvas(fitSizes[s], true);
        allInView[s] = bench.MsPerFrame(CanvasDrawing(canvas), 30);
        NodeEditor::SetCurrentContext(canvas.context);
        allInViewZoom = NodeEditor::GetZoom();
        std::printf("%d nodes, all in view at zoom %.3f: widget %.3f ms, whole frame %.3f ms\n", fitSizes[s],
                    allInViewZoom, allInView[s].built, allInView[s].whole);
        NodeEditor::SetCurrentContext(nullptr);
        NodeEditor::DestroyContext(canvas.context);
    }
    const int sizes[] = {100, 1000, 5000};
    bench::SoftwareFrameBench::FrameMs zoomOne[3];
    bench::SoftwareFrameBench::FrameMs outOfView;
    for (int s = 0; s < 3; ++s)
    {
        Canvas canvas = MakeCanvas(sizes[s], false);
        zoomOne[s] = bench.MsPerFrame(CanvasDrawing(canvas), 60);
        std::printf("%d nodes at zoom 1 (top-left in view): widget %.3f ms, whole frame %.3f ms\n", sizes[s],
                    zoomOne[s].built, zoomOne[s].whole);
        if (sizes[s] == 5000)
        {
            // Pan the whole grid beyond the left edge of the view.
            NodeEditor::SetCurrentContext(canvas.context);
            NodeEditor::SetPanning(ImVec2(-1.0e6f, 0.0f));
            NodeEditor::SetCurrentContext(nullptr);
            outOfView = bench.MsPerFrame(CanvasDrawing(canvas), 60);
            std::printf("5000 nodes out of view: widget %.3f ms, whole frame %.3f ms\n", outOfView.built,
                        outOfView.whole);
        }
        NodeEditor::DestroyContext(canvas.context);
    }
    const double load = (loadBefore + bench::LoadAverage()) / 2;
    std::printf("goals: 1000 nodes all in view, widget at most 8 ms; 5000 out of view at most 1 ms; load average "
                "%.2f\n",
                load);
    std::printf(
        "{\"benchmark\": \"canvas\", \"all_in_view_1000_widget_ms\": %.3f, \"all_in_view_1000_frame_ms\": %.3f, "
        "\"all_in_view_zoom\": %.3f, \"all_in_view_100_widget_ms\": %.3f, \"all_in_view_100_frame_ms\": %.3f, "
        "\"zoom1_widget_ms\": {\"100\": %.3f, \"1000\": %.3f, \"5000\": %.3f}, "
        "\"zoom1_frame_ms\": {\"100\": %.3f, \"1000\": %.3f, \"5000\": %.3f}, "
        "\"out_of_view_5000_widget_ms\": %.3f, \"out_of_view_5000_frame_ms\": %.3f, "
        "\"widget_goal_ms\": 8, \"out_of_view_goal_ms\": 1, \"load_average\": %.2f}\n",
        allInView[1].built, allInView[1].whole, allInViewZoom, allInView[0].built, allInView[0].whole, zoomOne[0].built,
        zoomOne[1].built, zoomOne[2].built, zoomOne[0].whole, zoomOne[1].whole, zoomOne[2].whole, outOfView.built,
        outOfView.whole, load);
    return 0;
}
