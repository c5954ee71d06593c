// The canvas drawn to pixels by SDL's software renderer on the offscreen video driver: the grid,
// a selected node's body behind its contents, and the zoom indicator.
#include "ui/NodeEditor.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include <array>

namespace
{
using Rgb = std::array<int, 3>;

// Owns one SDL window, its software renderer and one ImGui context, and keeps the pixels of the
// latest Draw for Pixel to read. A test must see Ready() return true before it calls Draw, and
// must call Draw before Pixel.
class OffscreenCanvas
{
public:
    OffscreenCanvas()
    {
        // The hint has to be set before SDL_Init, which picks the video driver.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        m_SdlReady = SDL_Init(SDL_INIT_VIDEO);
        if (!m_SdlReady)
            return;
        m_Window = SDL_CreateWindow("canvas", 400, 300, 0);
        m_Renderer = m_Window ? SDL_CreateRenderer(m_Window, "software") : nullptr;
        if (!m_Renderer)
            return;
        ImGui::CreateContext();
        // Without an ini file ImGui neither loads nor saves window settings, so one run can't
        // affect the next.
        ImGui::GetIO().IniFilename = nullptr;
        m_Ready = ImGui_ImplSDL3_InitForSDLRenderer(m_Window, m_Renderer) && ImGui_ImplSDLRenderer3_Init(m_Renderer);
    }
    ~OffscreenCanvas()
    {
        if (m_Pixels)
            SDL_DestroySurface(m_Pixels);
        if (ImGui::GetCurrentContext())
        {
            // The backends go first: their shutdown needs the ImGui context, and the renderer
            // backend frees textures that belong to m_Renderer, which is destroyed below.
            ImGui_ImplSDLRenderer3_Shutdown();
            ImGui_ImplSDL3_Shutdown();
            ImGui::DestroyContext();
        }
        if (m_Renderer)
            SDL_DestroyRenderer(m_Renderer);
        if (m_Window)
            SDL_DestroyWindow(m_Window);
        if (m_SdlReady)
            SDL_Quit();
    }
    bool Ready() const { return m_Ready; }

    template <typename Scene>
    void Draw(NodeEditorContext* editor, Scene scene)
    {
        ImGui_ImplSDLRenderer3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(400.0f, 300.0f));
        // ImGui reads the padding inside Begin, so it can be popped right after. With zero padding
        // the canvas starts at pixel (0, 0), which lets the test use fixed coordinates.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::Begin("Host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::PopStyleVar();
        NodeEditor::SetCurrentContext(editor);
        if (NodeEditor::Begin("Render"))
        {
            scene();
            NodeEditor::End();
        }
        NodeEditor::SetCurrentContext(nullptr);
        ImGui::End();
        ImGui::Render();
        SDL_SetRenderDrawColor(m_Renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_Renderer);
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), m_Renderer);
        if (m_Pixels)
            SDL_DestroySurface(m_Pixels);
        // The pixels are read before SDL_RenderPresent, because the back buffer's contents are
        // undefined afterwards.
        m_Pixels = SDL_RenderReadPixels(m_Renderer, nullptr);
        SDL_RenderPresent(m_Renderer);
    }

    Rgb Pixel(int x, int y) const
    {
        Uint8 r = 0, g = 0, b = 0, a = 0;
        SDL_ReadSurfacePixel(m_Pixels, x, y, &r, &g, &b, &a);
        return Rgb{r, g, b};
    }

private:
    bool m_SdlReady = false;
    bool m_Ready = false;
    SDL_Window* m_Window = nullptr;
    SDL_Renderer* m_Renderer = nullptr;
    SDL_Surface* m_Pixels = nullptr;
};
} // namespace

TEST(NodeEditorRenderTest, GridBodyContentsAndZoomIndicatorReachThePixels)
{
    OffscreenCanvas canvas;
    ASSERT_TRUE(canvas.Ready()) << SDL_GetError();
    NodeEditorContext* editor = NodeEditor::CreateContext();
    NodeEditor::SetCurrentContext(editor);
    // Position and selection go to whichever editor is current, so it is made current for these
    // calls; Draw sets it again for each frame.
    NodeEditor::SetNodePosition(1, ImVec2(100.0f, 100.0f));
    NodeEditor::SelectNode(1, false);
    NodeEditor::SetCurrentContext(nullptr);
    auto scene = [] {
        NodeEditor::BeginNode(1);
        // The contents: a red square drawn where the contents begin, over the node's body.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x + 20, p.y + 20), ImVec2(p.x + 30, p.y + 30),
                                                  IM_COL32(255, 0, 0, 255));
        // Drawing into the draw list reserves no space, so the dummy item is what gives the
        // contents their 120 x 60 size.
        ImGui::Dummy(ImVec2(120.0f, 60.0f));
        NodeEditor::EndNode();
    };
    // Each Draw replaces the stored surface, so the checks below see the third frame only.
    for (int frame = 0; frame < 3; ++frame)
        canvas.Draw(editor, scene);

    const Rgb black{0, 0, 0};
    EXPECT_EQ(canvas.Pixel(10, 10), black);
    // Grid lines every 32 pixels, grey at a third of their strength over the black canvas.
    for (int x : {32, 64, 96})
    {
        // Row 10 lies between the horizontal lines at 0 and 32 and above the node at y = 100, so
        // only the vertical lines are sampled.
        Rgb line = canvas.Pixel(x, 10);
        EXPECT_GT(line[0], 15) << x;
        EXPECT_LT(line[0], 40) << x;
    }
    EXPECT_EQ(canvas.Pixel(150, 150), (Rgb{70, 120, 255})) << "the selected body's fill";
    // The square covers 20 to 30 pixels from the contents' start. With a start at 100 that is 120
    // to 130, so (125, 125) falls inside it and (150, 150) shows the bare body.
    EXPECT_EQ(canvas.Pixel(125, 125), (Rgb{255, 0, 0})) << "contents lie over the body";
    // The zoom indicator's box fills the bottom right corner above the grid.
    Rgb box = canvas.Pixel(357, 274);
    // 357 is 11 * 32 + 5 and 274 is 8 * 32 + 18, so no grid line passes here and the brightness
    // must come from the box.
    EXPECT_GT(box[0], 15);
    EXPECT_EQ(box[0], box[2]);

    NodeEditor::DestroyContext(editor);
}
