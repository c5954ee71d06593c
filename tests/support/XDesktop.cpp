/*
 * Every action becomes one or more xdotool commands passed to Run, which pauses after each, so a
 * gesture made of several commands is spread over time. Pointer actions first move to a position
 * relative to the window and then press there. Button and key commands name no window, so they act
 * on what lies under the pointer or has the focus.
 */
#include "support/XDesktop.h"

#include "support/ProcessRunner.h"

using namespace std::chrono_literals;

void XDesktop::Run(std::vector<std::string> args) const
{
    args.insert(args.begin(), "/usr/bin/xdotool");
    RunProcess(args, {}, 60s);
    // Frames are drawn at the display's refresh: give the program a few.
    std::this_thread::sleep_for(250ms);
}

void XDesktop::MoveTo(int x, int y) const
{
    Run({"mousemove", "--window", m_Window, std::to_string(x), std::to_string(y)});
}

void XDesktop::Click(int x, int y) const
{
    MoveTo(x, y);
    Run({"click", "1"});
}

void XDesktop::DoubleClick(int x, int y) const
{
    MoveTo(x, y);
    Run({"click", "--repeat", "2", "--delay", "80", "1"});
}

void XDesktop::Drag(int fromX, int fromY, int toX, int toY) const
{
    MoveTo(fromX, fromY);
    Run({"mousedown", "1"});
    // Multiplying before dividing makes the sixth step land exactly on the target: 0 to 100 goes
    // through 16, 33, 50, 66, 83, 100.
    for (int i = 1; i <= 6; ++i)
        MoveTo(fromX + (toX - fromX) * i / 6, fromY + (toY - fromY) * i / 6);
    std::this_thread::sleep_for(300ms);
    Run({"mouseup", "1"});
    std::this_thread::sleep_for(300ms);
}

void XDesktop::Type(const std::string& text) const
{
    Run({"type", "--delay", "40", text});
    std::this_thread::sleep_for(400ms);
}

void XDesktop::Chord(const std::string& modifier, const std::string& key) const
{
    Run({"keydown", modifier});
    Run({"keydown", key});
    Run({"keyup", key});
    Run({"keyup", modifier});
}

std::string FindWindowByTitle(const std::string& display, const std::string& title)
{
    ProcessResult r = RunProcess(
        {"/usr/bin/env", "DISPLAY=" + display, "/usr/bin/xdotool", "search", "--name", "^" + title + "$"}, {}, 60s);
    // Without a newline, find gives npos and substr keeps the whole output.
    return r.exitCode == 0 ? r.out.substr(0, r.out.find('\n')) : std::string();
}
