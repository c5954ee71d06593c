#pragma once

// The "Log" window under the node editor: the logger's recent text with a Clear button. The view
// follows the end of the text until the user scrolls away; scrolling back near the end resumes it.
class LogPanel
{
public:
    void Render(float x, float y, float width, float height);
    // Scrolls to the end of the text in the next frame that has more than fits.
    void ScrollToBottom() { m_ScrollToBottom = true; }

private:
    bool m_ScrollToBottom = true;
    float m_LastScrollY = -1.0f;
    bool m_Follow = true;
};
