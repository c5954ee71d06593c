#include "shell/Application.h"

#include "core/Logger.h"
#include "core/PathManager.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include <filesystem>

namespace
{
constexpr uint64_t kMinimisedPauseMs = 10;
constexpr int kDefaultRefreshRate = 60;
// Frames keep coming at the display rate this long after the last event, so hover fades, scrolling
// and the frames that settle a click finish before the loop idles.
constexpr uint64_t kIdleAfterNs = 1000000000ull;
} // namespace

Application::Application() = default;

Application::~Application()
{
    if (m_Renderer && m_BackendsReady)
    {
        ImGui_ImplSDLRenderer3_Shutdown();
        ImGui_ImplSDL3_Shutdown();
    }
    if (m_ImGuiContext)
    {
        // Writes imgui.ini beside the executable.
        ImGui::DestroyContext(m_ImGuiContext);
        m_ImGuiContext = nullptr;
    }
    if (m_Renderer)
    {
        SDL_DestroyRenderer(m_Renderer);
        m_Renderer = nullptr;
    }
    if (m_Window)
    {
        SDL_DestroyWindow(m_Window);
        m_Window = nullptr;
    }
    SDL_Quit();
}

void Application::SetTickSourceForTesting(TickSource source) { m_TickSource = std::move(source); }

uint64_t Application::Ticks() const { return m_TickSource ? m_TickSource() : SDL_GetTicks(); }

bool Application::Initialize()
{
    // A close request of the last window (or the end of the last tray icon) reaches the close
    // decision alone; SDL's quit event is then left to signals and the session's end.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);

    float scale = SDL_GetDisplayContentScale(SDL_GetPrimaryDisplay());
    if (scale <= 0.0f)
        scale = 1.0f; // no display information: lay out at 1:1

    m_Window = SDL_CreateWindow("VESK Interface", static_cast<int>(1280 * scale), static_cast<int>(800 * scale),
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (!m_Window)
    {
        Logger::Instance().Error(std::string("SDL_CreateWindow failed: ") + SDL_GetError());
        return false;
    }

    m_Renderer = SDL_CreateRenderer(m_Window, nullptr);
    if (!m_Renderer)
    {
        Logger::Instance().Error(std::string("SDL_CreateRenderer failed: ") + SDL_GetError());
        return false;
    }
    SDL_SetRenderVSync(m_Renderer, 1);

    SDL_SetWindowPosition(m_Window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_ShowWindow(m_Window);

    IMGUI_CHECKVERSION();
    m_ImGuiContext = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Docking and extra viewports are not in this Dear ImGui build.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;

    m_ImGuiIniPath = (std::filesystem::path(PathManager::GetExecutableDirectory()) / "imgui.ini").string();
    io.IniFilename = m_ImGuiIniPath.c_str();

    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.ScaleAllSizes(scale);
    style.FontScaleDpi = scale;

    ImGui_ImplSDL3_InitForSDLRenderer(m_Window, m_Renderer);
    ImGui_ImplSDLRenderer3_Init(m_Renderer);
    m_BackendsReady = true;

    m_LastFrameTicks = Ticks();
    m_LastActivityNs = SDL_GetTicksNS();
    OnStart();
    return true;
}

void Application::Run()
{
    while (!m_ShouldQuit)
        RunIteration();
    Shutdown();
}

void Application::Shutdown()
{
    if (m_ShutdownDone)
        return;
    m_ShutdownDone = true;
    OnShutdown();
}

void Application::RunIteration()
{
    WaitWhileIdle();
    ProcessEvents();

    if (m_Window && (SDL_GetWindowFlags(m_Window) & SDL_WINDOW_MINIMIZED))
    {
        SDL_Delay(kMinimisedPauseMs);
        return;
    }

    uint64_t now = Ticks();
    m_DeltaTime = static_cast<float>(now - m_LastFrameTicks) / 1000.0f;
    m_LastFrameTicks = now;

    ImGui_ImplSDLRenderer3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();

    OnUpdate(m_DeltaTime);

    RenderFrame();
    OnPostFrame();
    PaceFrame();
}

void Application::RenderFrame()
{
    ImGui::Render();
    ImGuiIO& io = ImGui::GetIO();
    SDL_SetRenderScale(m_Renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
    SDL_SetRenderDrawColorFloat(m_Renderer, 0.45f, 0.55f, 0.60f, 1.00f);
    SDL_RenderClear(m_Renderer);
    ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), m_Renderer);
    SDL_RenderPresent(m_Renderer);
}

// Vsync paces the loop where the display offers it. A virtual display or the software renderer
// presents at once, so the loop would spin a core; there the rest of the display's frame period is
// slept instead. With working vsync the present already took that long and nothing is slept.
void Application::PaceFrame()
{
    int refreshRate = kDefaultRefreshRate;
    if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(m_Window)))
    {
        if (mode->refresh_rate >= 1.0f)
            refreshRate = static_cast<int>(mode->refresh_rate + 0.5f);
    }
    const uint64_t periodNs = 1000000000ull / static_cast<uint64_t>(refreshRate);
    uint64_t now = SDL_GetTicksNS();
    if (m_LastPresentNs != 0 && now - m_LastPresentNs < periodNs * 9 / 10)
    {
        SDL_DelayPrecise(periodNs - (now - m_LastPresentNs));
        now = SDL_GetTicksNS();
    }
    m_LastPresentNs = now;
}

// Redrawing an unchanged screen at the display rate costs a whole core on a software renderer.
// Once nothing has happened for a while the loop waits for the next event, and still draws a frame
// every m_IdleRefreshMs so text that other threads add (log lines, replies) shows up.
void Application::WaitWhileIdle()
{
    SDL_PumpEvents();
    const uint64_t now = SDL_GetTicksNS();
    if (SDL_HasEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST))
    {
        m_LastActivityNs = now;
        return;
    }
    if (m_IdleRefreshMs == 0 || now - m_LastActivityNs < kIdleAfterNs)
        return;
    if (SDL_WaitEventTimeout(nullptr, static_cast<Sint32>(m_IdleRefreshMs)))
        m_LastActivityNs = SDL_GetTicksNS();
}

void Application::ProcessEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        ImGui_ImplSDL3_ProcessEvent(&event);
        if (event.type == SDL_EVENT_QUIT)
            m_ShouldQuit = true;
        else if (event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && m_Window &&
                 event.window.windowID == SDL_GetWindowID(m_Window) && CanClose())
            m_ShouldQuit = true;
    }
}
