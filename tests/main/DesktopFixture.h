#pragma once

// The whole application on a virtual X display of its own, used as a person uses it: xdotool moves
// and clicks the mouse and types key by key while the test draws the frames. Where an item lies is
// read from ImGui's own layout, so the tests do not hold screen coordinates.
#include "main/VeskAppFixture.h"

#include "support/XDesktop.h"

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

class DesktopFixture : public VeskAppFixture
{
protected:
    // Starts the application on the display with this vesk.ini.
    VeskApp& StartOnDisplay(const std::string& ini = kIni)
    {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
            if (!std::filesystem::exists(tool))
                throw std::runtime_error(std::string(tool) + " is missing: run scripts/setup-deps.sh");
        if (!m_Xvfb.Start())
            throw std::runtime_error("Xvfb did not start");
        ::setenv("SDL_VIDEO_DRIVER", "x11", 1);
        ::setenv("SDL_RENDER_DRIVER", "software", 1);
        ::setenv("DISPLAY", m_Xvfb.Name().c_str(), 1); // for xdotool too
        m_Dir.WriteFile("vesk.ini", ini);
        VeskApp& app = Start();
        Frames(5);
        std::string window;
        WaitFor([&] {
            Frames(1);
            return !(window = FindWindowByTitle(m_Xvfb.Name(), "VESK Interface")).empty();
        });
        if (window.empty())
            throw std::runtime_error("the window is not on the display");
        m_WindowId = window;
        m_Desktop = std::make_unique<XDesktop>(window);
        return app;
    }

    // Runs the person's actions on a thread of their own while the frames are drawn, then draws
    // frames until the program has taken in all of it, then a few more for it to react.
    void Drive(const std::function<void(const XDesktop&)>& actions)
    {
        std::atomic<bool> done{false};
        std::thread person([&] {
            actions(*m_Desktop);
            done = true;
        });
        while (!done)
            Frames(1);
        person.join();
        CatchUp();
        Frames(5);
    }
    // ImGui takes a key pressed and released within one frame over two frames, so on a slow
    // machine typed text can still be queued long after xdotool has returned: draw frames until
    // the queue has stayed empty for a few of them. The limit only guards against a hang.
    void CatchUp()
    {
        int quietFrames = 0;
        FramesUntil(
            [&] {
                quietFrames = GImGui->InputEventsQueue.empty() ? quietFrames + 1 : 0;
                return quietFrames >= 3;
            },
            std::chrono::seconds(60));
    }

    // The rectangle of an item of the window, in the window's own coordinates: keyboard navigation
    // records the rectangle of the item it stands on.
    ImRect ItemRect(ImGuiWindow* window, ImGuiID id)
    {
        ImGuiContext& g = *GImGui;
        g.NavWindow = window;
        g.NavLayer = ImGuiNavLayer_Main;
        g.NavId = id;
        window->NavRectRel[ImGuiNavLayer_Main] = ImRect();
        Frames(2);
        const ImRect rect = ImGui::WindowRectRelToAbs(window, window->NavRectRel[ImGuiNavLayer_Main]);
        g.NavId = 0;
        return rect;
    }
    static ImVec2 Centre(const ImRect& rect) { return rect.GetCenter(); }
    static int X(float x) { return static_cast<int>(x + 0.5f); }

    // Clicks the middle of the item.
    void ClickItem(ImGuiWindow* window, ImGuiID id)
    {
        const ImVec2 at = Centre(ItemRect(window, id));
        Drive([&](const XDesktop& desktop) { desktop.Click(X(at.x), X(at.y)); });
    }
    // Clicks into the text field, selects its text and types the text key by key.
    void TypeInto(ImGuiWindow* window, ImGuiID id, const std::string& text)
    {
        const ImVec2 at = Centre(ItemRect(window, id));
        Drive([&](const XDesktop& desktop) {
            desktop.Click(X(at.x), X(at.y));
            desktop.Chord("ctrl", "a");
            desktop.Type(text);
        });
    }
    void Key(const std::string& key)
    {
        Drive([&](const XDesktop& desktop) { desktop.Run({"key", key}); });
    }

    static ImGuiWindow* Window(const std::string& name) { return ImGui::FindWindowByName(name.c_str()); }
    static ImGuiID ItemId(ImGuiWindow* window, const std::string& label)
    {
        return window ? ImHashStr(label.c_str(), 0, window->ID) : 0;
    }

    std::string m_WindowId; // the X window's id, for xdotool
    std::unique_ptr<XDesktop> m_Desktop;
};
