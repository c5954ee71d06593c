/*
 * Draws the log in a scrolling child region and decides in each frame whether the view sticks to
 * the end. The position kept from the last frame is compared with the current one: a jump away
 * from the end stops the following, and a move back to it resumes it. A pending ScrollToBottom
 * request overrides this once there is something to scroll.
 */
#include "main/LogPanel.h"

#include "core/Logger.h"

#include <imgui.h>

#include <cmath>
#include <string>

void LogPanel::Render(float x, float y, float width, float height)
{
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    if (ImGui::Begin("Log", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse))
    {
        ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 60.0f - ImGui::GetStyle().WindowPadding.x);
        if (ImGui::Button("Clear", ImVec2(60, 0)))
            Logger::Instance().ClearBuffer();
        // Fetched after the button, so a click on Clear empties the view in the same frame.
        const std::string text = Logger::Instance().GetBuffer();

        ImGui::BeginChild("##LogContent", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());

        float scrollY = ImGui::GetScrollY();
        const float maxY = ImGui::GetScrollMaxY();
        bool skipFollow = false;
        if (m_ScrollToBottom && maxY > 0.0f)
        {
            // ImGui applies this scroll in the next frame, so the positions are set to the end by
            // hand; with the old position the checks below would switch following off again.
            ImGui::SetScrollHereY(1.0f);
            scrollY = maxY;
            m_LastScrollY = maxY;
            m_Follow = true;
            m_ScrollToBottom = false;
        }
        else if (m_LastScrollY < 0.0f && maxY > 0.0f)
        {
            m_LastScrollY = scrollY;
            m_Follow = true;
        }
        if (maxY > 0.0f && m_LastScrollY >= 0.0f && std::fabs(scrollY - m_LastScrollY) > 1.0f)
        {
            // Within 5 pixels counts as the end: with maxY at 800, a move to 796 keeps following
            // and a move to 600 stops it.
            m_Follow = scrollY >= maxY - 5.0f;
            skipFollow = !m_Follow;
        }
        if (!skipFollow && m_Follow && maxY > 0.0f)
        {
            if (scrollY >= maxY - 5.0f || m_LastScrollY < 0.0f)
            {
                ImGui::SetScrollHereY(1.0f);
                scrollY = maxY;
            }
            else
            {
                m_Follow = false;
            }
        }
        // -1 records that the text fits and there is no position to compare with.
        m_LastScrollY = maxY > 0.0f ? scrollY : -1.0f;
        ImGui::EndChild();
    }
    // ImGui wants End for each Begin, even one that returned false.
    ImGui::End();
}
