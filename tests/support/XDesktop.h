#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The mouse and keyboard of a virtual X display, driven with xdotool as a user would, on one
// window. xdotool reads the display from DISPLAY. Each action leaves the program a few frames to
// see it.
class XDesktop
{
public:
    explicit XDesktop(std::string window) : m_Window(std::move(window)) {}

    void Run(std::vector<std::string> args) const;
    void MoveTo(int x, int y) const;
    void Click(int x, int y) const;
    void DoubleClick(int x, int y) const;
    // Press, move there in steps, hold, release: a drag the program sees frame by frame.
    void Drag(int fromX, int fromY, int toX, int toY) const;
    void Type(const std::string& text) const;
    // A chord held long enough for a slow frame to see it: "ctrl" and "a" for Ctrl+A.
    void Chord(const std::string& modifier, const std::string& key) const;

private:
    std::string m_Window;
};

// The id of the first window on the display whose title is exactly this, or empty.
std::string FindWindowByTitle(const std::string& display, const std::string& title);

// Waits (bounded) until the condition holds.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}
