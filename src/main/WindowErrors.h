#pragma once

#include <functional>
#include <string>
#include <vector>

// Keeps a window that throws while it draws from ending the frame: the exception is logged, what
// the window left open is closed, and the error is shown in a window of its own until the user
// closes it.
class WindowErrors
{
public:
    // Runs one window's drawing under that guard.
    void RenderGuarded(const char* window, const std::function<void()>& draw);
    // Draws the error window while there are errors to show.
    void Render();

    const std::vector<std::string>& GetErrors() const { return m_Errors; }

private:
    static constexpr size_t kMaxErrors = 20;

    std::vector<std::string> m_Errors;
    bool m_Focus = false;
};
