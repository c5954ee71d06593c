#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct ImGuiContext;

// The editor's desktop frame: one SDL window with its renderer and a Dear ImGui context, and the
// frame loop that drives them. The derived application draws everything in OnUpdate and may replace
// the event pump and the close decision. Everything here runs on the main thread.
class Application
{
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Opens the window (hidden until placed), the renderer and the ImGui context, then calls OnStart.
    // False when the window or the renderer cannot be created; Run must not be called then.
    bool Initialize();

    // Runs frames until m_ShouldQuit is set, then calls OnShutdown once.
    void Run();

    // One iteration of the loop: events, then a frame unless the window is minimised (then a 10 ms
    // pause). Run is a loop over this; tests drive a bounded number of iterations with it.
    void RunIteration();

    // Calls OnShutdown unless it already ran. Run calls it when its loop ends.
    void Shutdown();

    bool ShouldQuit() const { return m_ShouldQuit; }
    SDL_Window* GetWindow() const { return m_Window; }
    SDL_Renderer* GetRenderer() const { return m_Renderer; }

    // Millisecond clock behind the frame delta (SDL_GetTicks by default); tests pass their own.
    using TickSource = std::function<uint64_t()>;
    void SetTickSourceForTesting(TickSource source);

    // How long an idle loop waits for an event before drawing its next frame; 0 draws every frame.
    void SetIdleRefreshMs(uint32_t milliseconds) { m_IdleRefreshMs = milliseconds; }

protected:
    virtual void OnUpdate(float deltaSeconds) = 0;
    virtual void OnStart() {}
    virtual void OnShutdown() {}
    virtual void ProcessEvents();
    virtual void OnPostFrame() {}
    virtual bool CanClose() { return true; }

    uint64_t Ticks() const;

    SDL_Window* m_Window = nullptr;
    SDL_Renderer* m_Renderer = nullptr;
    ImGuiContext* m_ImGuiContext = nullptr;
    bool m_ShouldQuit = false;
    float m_DeltaTime = 0.0f;
    uint64_t m_LastFrameTicks = 0;
    // Dear ImGui keeps a pointer to these characters, so the string lives as long as the context.
    std::string m_ImGuiIniPath;

private:
    void RenderFrame();
    void PaceFrame();
    void WaitWhileIdle();

    TickSource m_TickSource;
    bool m_BackendsReady = false;
    bool m_ShutdownDone = false;
    uint64_t m_LastPresentNs = 0;
    uint64_t m_LastActivityNs = 0;
    uint32_t m_IdleRefreshMs = 500;
};
