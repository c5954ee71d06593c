#pragma once

// A window on SDL's offscreen video driver drawn by SDL's software renderer, for benchmarks that
// time one frame of Dear ImGui drawing: the time until the frame's draw data is built, and the
// whole frame rendered to pixels. MsPerFrame: processor time of the one thread that does all of
// it, the same frame drawn again and again. ProcessMsPerFrame: processor time of the whole process
// over frames that each differ from the last, as a running editor draws them.
#include "BenchSupport.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include <ctime>
#include <functional>
#include <vector>

namespace bench
{
// The frame runs wholly on this thread (the software renderer included) and waits for nothing,
// so its processor time is its cost, unlike wall time also when other work shares the machine.
inline double ThreadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

class SoftwareFrameBench
{
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    bool Open(const char* title)
    {
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
        // Otherwise the offscreen driver shows its framebuffer through a hidden software OpenGL
        // renderer, which costs about 9 ms a frame by itself and draws nothing of the canvas.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
        if (!SDL_Init(SDL_INIT_VIDEO))
            return false;
        m_Window = SDL_CreateWindow(title, kWidth, kHeight, 0);
        m_Renderer = m_Window ? SDL_CreateRenderer(m_Window, "software") : nullptr;
        if (!m_Renderer)
            return false;
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::StyleColorsDark();
        return ImGui_ImplSDL3_InitForSDLRenderer(m_Window, m_Renderer) && ImGui_ImplSDLRenderer3_Init(m_Renderer);
    }

    ~SoftwareFrameBench()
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
        double built = 0.0; // until the draw data is built, the renderer left out
        double whole = 0.0; // the frame rendered to pixels as well
    };

    // One frame; `draw` runs inside a window "Node Editor" that fills the display.
    FrameMs Frame(const std::function<void()>& draw, double (*clock)() = ThreadMs)
    {
        const double start = clock();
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
        draw();
        ImGui::End();
        ImGui::Render();
        const double built = clock();
        SDL_SetRenderDrawColor(m_Renderer, 26, 26, 26, 255);
        SDL_RenderClear(m_Renderer);
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), m_Renderer);
        SDL_RenderPresent(m_Renderer);
        return FrameMs{built - start, clock() - start};
    }

    // Processor time of every thread of the process (the assistant's worker, SDL's own), in ms.
    static double ProcessMs()
    {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
    }

    // Means over `frames` frames of the process's processor time, each frame preceded by `change`
    // (given the frame's number), which queues input or changes what is drawn, so that no frame
    // repeats the one before it: a warm loop redrawing one frame runs from warm caches and runs
    // low against the editor. The same warm-up frames as MsPerFrame.
    FrameMs ProcessMsPerFrame(const std::function<void()>& draw, int frames, const std::function<void(int)>& change)
    {
        for (int i = 0; i < 5; ++i)
            Frame(draw, ProcessMs);
        FrameMs sum;
        for (int i = 0; i < frames; ++i)
        {
            change(i);
            const FrameMs ms = Frame(draw, ProcessMs);
            sum.built += ms.built;
            sum.whole += ms.whole;
        }
        return FrameMs{sum.built / frames, sum.whole / frames};
    }

    // Medians of the frame times, after a few frames that bake glyphs and size every node.
    FrameMs MsPerFrame(const std::function<void()>& draw, int frames)
    {
        for (int i = 0; i < 5; ++i)
            Frame(draw);
        std::vector<double> built, whole;
        for (int i = 0; i < frames; ++i)
        {
            const FrameMs ms = Frame(draw);
            built.push_back(ms.built);
            whole.push_back(ms.whole);
        }
        return FrameMs{Median(built), Median(whole)};
    }

private:
    SDL_Window* m_Window = nullptr;
    SDL_Renderer* m_Renderer = nullptr;
};
} // namespace bench
