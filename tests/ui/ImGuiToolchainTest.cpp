// Checks that SDL3, the SDL renderer and Dear ImGui with its SDL3 backends work together headless:
// a window with a button is drawn and the rendered pixels show it.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include <array>

// SDL keeps some allocations of the video and D-Bus libraries it loads until the process ends,
// some from libraries it has already unloaded; leak reports for this program would only show those.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace
{
struct SdlSession
{
    SdlSession()
    {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ok = SDL_Init(SDL_INIT_VIDEO);
    }
    ~SdlSession()
    {
        if (ok)
            SDL_Quit();
    }
    bool ok = false;
};
} // namespace

TEST(ImGuiToolchain, DrawsAButtonOffscreenAndShutsDownCleanly)
{
    SdlSession sdl;
    ASSERT_TRUE(sdl.ok) << SDL_GetError();

    SDL_Window* window = SDL_CreateWindow("vesk toolchain", 320, 240, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, "software");
    ASSERT_NE(renderer, nullptr) << SDL_GetError();

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ASSERT_TRUE(ImGui_ImplSDL3_InitForSDLRenderer(window, renderer));
    ASSERT_TRUE(ImGui_ImplSDLRenderer3_Init(renderer));

    ImVec2 buttonMin, buttonMax;
    for (int frame = 0; frame < 3; ++frame)
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            ImGui_ImplSDL3_ProcessEvent(&event);
        ImGui_ImplSDLRenderer3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(200, 120));
        ImGui::Begin("Toolchain");
        ImGui::Button("Run flow", ImVec2(150, 40));
        buttonMin = ImGui::GetItemRectMin();
        buttonMax = ImGui::GetItemRectMax();
        ImGui::End();
        ImGui::Render();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
        if (frame < 2)
            SDL_RenderPresent(renderer);
    }

    // The button is drawn in the style's button colour; the background outside the window stays black.
    SDL_Surface* pixels = SDL_RenderReadPixels(renderer, nullptr);
    ASSERT_NE(pixels, nullptr) << SDL_GetError();
    auto pixelAt = [&](int x, int y) {
        Uint8 r = 0, g = 0, b = 0, a = 0;
        SDL_ReadSurfacePixel(pixels, x, y, &r, &g, &b, &a);
        return std::array<int, 3>{r, g, b};
    };
    int cx = static_cast<int>((buttonMin.x + buttonMax.x) / 2);
    int cy = static_cast<int>(buttonMin.y + 4);
    auto button = pixelAt(cx, cy);
    auto outside = pixelAt(300, 220);
    EXPECT_EQ(outside, (std::array<int, 3>{0, 0, 0}));
    EXPECT_GT(button[0] + button[1] + button[2], 60) << "button pixel is too dark";
    EXPECT_GT(button[2], button[0]) << "the dark style's button is blue";
    SDL_DestroySurface(pixels);

    ImGui_ImplSDLRenderer3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}
