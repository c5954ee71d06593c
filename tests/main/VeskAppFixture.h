#pragma once

// The whole application under SDL's offscreen video driver: real window, renderer and ImGui
// context, a bounded number of loop iterations, events pushed through SDL's queue.
#include "main/VeskAppTestAccess.h"

#include "core/Logger.h"
#include "engine/NodeDefinition.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

inline constexpr const char* kIni = "[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n";

class VeskAppFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        Logger::Instance().ClearBuffer();
        ::setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        if (const char* display = std::getenv("DISPLAY"))
            m_OldDisplay = display;
        m_OldDirectory = std::filesystem::current_path();
        // Relative directories of the settings lie under the working directory.
        std::filesystem::current_path(m_Dir.Path());
        PathManager::SetExecutableDirectoryForTesting(m_Dir.Path().string());
    }

    void TearDown() override
    {
        if (m_App)
        {
            m_App->Shutdown();
            m_App.reset();
        }
        PathManager::SetExecutableDirectoryForTesting("");
        std::filesystem::current_path(m_OldDirectory);
        if (m_OldDisplay)
            ::setenv("DISPLAY", m_OldDisplay->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
        Logger::Instance().Shutdown();
        Logger::Instance().SetConsoleOutputForTesting(true);
    }

    VeskApp& Start(const CommandLineOptions& options = {})
    {
        m_App = std::make_unique<VeskApp>(options);
        m_App->SetIdleRefreshMs(0);
        if (m_Ticks)
            m_App->SetTickSourceForTesting([this] { return m_Ticks; });
        if (!m_App->Initialize())
            throw std::runtime_error(std::string("the application did not start: ") + SDL_GetError());
        return *m_App;
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_App->RunIteration();
    }

    // Draws frames until `done` holds or the limit passes (a guard against a hang only); whether
    // it holds.
    bool FramesUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    SDL_WindowID MainWindowId() const { return SDL_GetWindowID(m_App->GetWindow()); }

    static void PushWindowEvent(SDL_EventType type, SDL_WindowID window)
    {
        SDL_Event event{};
        event.type = type;
        event.window.windowID = window;
        SDL_PushEvent(&event);
    }

    static void PushQuit()
    {
        SDL_Event event{};
        event.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&event);
    }

    // Activates an item of a window by its label in the next frame, as keyboard navigation would.
    void Activate(const char* window, const char* label)
    {
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        ASSERT_NE(w, nullptr) << window;
        GImGui->NavNextActivateId = ImHashStr(label, 0, w->ID);
        GImGui->NavNextActivateFlags = ImGuiActivateFlags_None;
        Frames(3);
    }

    static bool Logged(const std::string& text)
    {
        return Logger::Instance().GetBuffer().find(text) != std::string::npos;
    }

    // Leaves flow selection for the editor tabs.
    void ShowEditorTabs(VeskApp& app)
    {
        VeskAppTestAccess::FlowSelectionMode(app) = false;
        VeskAppTestAccess::ShowFlowManager(app) = false;
        VeskAppTestAccess::ShowEditor(app) = true;
        Frames(2);
    }

    // Starts with `ini` as the settings and `flow` open, unmodified, in the editor tabs. Two probe
    // node types of a category that sorts before every built-in one, so the palette lists them
    // first: "TestSource" (output "Text", execution output "Out") and "TestSink" (inputs "Text"
    // and "Count", execution input "In").
    VeskApp& StartEditing(std::shared_ptr<Flow> flow, const std::string& ini = kIni)
    {
        m_Dir.WriteFile("vesk.ini", ini);
        VeskApp& app = Start();
        NodeRegistry& registry = *app.GetNodeRegistry();
        registry.RegisterNodeDefinition(
            std::make_shared<NodeDefinition>(NodeDefinition{.type = "TestSource",
                                                            .name = "Test Source",
                                                            .category = "AAA Tests",
                                                            .outputs = {{"Text", "string"}},
                                                            .executionOutputs = {{"Out", "execution"}}}));
        registry.RegisterNodeDefinition(
            std::make_shared<NodeDefinition>(NodeDefinition{.type = "TestSink",
                                                            .name = "Test Sink",
                                                            .category = "AAA Tests",
                                                            .inputs = {{"Text", "string"}, {"Count", "number"}},
                                                            .executionInputs = {{"In", "execution"}}}));
        VeskAppTestAccess::SetCurrentFlow(app, std::move(flow));
        ShowEditorTabs(app);
        Frames(2);
        VeskAppTestAccess::FlowModified(app) = false;
        return app;
    }

    // A key pressed with modifiers held, as SDL reports it.
    void Chord(SDL_Keycode key, SDL_Scancode scancode, SDL_Keymod mod)
    {
        const std::pair<SDL_Keycode, SDL_Scancode> modifiers[] = {
            {SDLK_LCTRL, SDL_SCANCODE_LCTRL}, {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT}, {SDLK_LALT, SDL_SCANCODE_LALT}};
        const SDL_Keymod bits[] = {SDL_KMOD_LCTRL, SDL_KMOD_LSHIFT, SDL_KMOD_LALT};
        for (int i = 0; i < 3; ++i)
            if (mod & bits[i])
                Key(modifiers[i].first, modifiers[i].second, mod, true);
        Key(key, scancode, mod, true);
        Key(key, scancode, mod, false);
        for (int i = 0; i < 3; ++i)
            if (mod & bits[i])
                Key(modifiers[i].first, modifiers[i].second, SDL_KMOD_NONE, false);
        Frames(2);
    }
    void Key(SDL_Keycode key, SDL_Scancode scancode, SDL_Keymod mod, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        event.key.windowID = MainWindowId();
        event.key.key = key;
        event.key.scancode = scancode;
        event.key.mod = mod;
        event.key.down = down;
        SDL_PushEvent(&event);
        Frames(1);
    }

    // Mouse input through SDL's queue, one change per frame.
    void MouseTo(ImVec2 p)
    {
        SDL_Event event{};
        event.type = SDL_EVENT_MOUSE_MOTION;
        event.motion.windowID = MainWindowId();
        event.motion.x = p.x;
        event.motion.y = p.y;
        SDL_PushEvent(&event);
        Frames(1);
    }
    void MouseButton(bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        event.button.windowID = MainWindowId();
        event.button.button = SDL_BUTTON_LEFT;
        event.button.down = down;
        SDL_PushEvent(&event);
        Frames(1);
    }
    // Presses at `from`, moves by `by` in steps and releases.
    void Drag(ImVec2 from, ImVec2 by)
    {
        MouseTo(from);
        MouseButton(true);
        for (int i = 1; i <= 4; ++i)
            MouseTo(ImVec2(from.x + by.x * i / 4, from.y + by.y * i / 4));
        MouseButton(false);
    }

    XvfbDisplay m_Xvfb; // started by the tests that need a real display; outlives the application
    TempDir m_Dir;
    std::filesystem::path m_OldDirectory;
    std::unique_ptr<VeskApp> m_App;
    uint64_t m_Ticks = 0; // a fixed clock when set
    std::optional<std::string> m_OldDisplay;
};
