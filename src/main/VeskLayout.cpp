#include "main/VeskLayout.h"

#include "core/Logger.h"
#include "main/LogPanel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>

namespace
{
// A splitter is a window of its own filling the gap between two panels. Top-level windows are
// never smaller than the style's minimum window size (32 pixels by default), so that minimum is
// lifted for it: a wider strip would lie over the panels and take their clicks. It also stays
// behind the panels when clicked.
void RenderSplitter(const char* id, const ImVec2& position, const ImVec2& size, ImGuiAxis axis, float* size1,
                    float* size2, float minSize1, float minSize2)
{
    ImGui::SetNextWindowPos(position);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const bool open = ImGui::Begin(id, nullptr,
                                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(3);
    if (open)
    {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        ImGui::SplitterBehavior(window->Rect(), window->GetID(id), axis, size1, size2, minSize1, minSize2, 2.0f);
    }
    ImGui::End();
}
} // namespace

void VeskLayout::Render(bool hasFlow, LogPanel& logPanel)
{
    const ImGuiIO& io = ImGui::GetIO();
    const float menuHeight = ImGui::GetFrameHeight();
    const float width = io.DisplaySize.x;
    const float available = io.DisplaySize.y - menuHeight;
    if (m_NodeMenuWidth <= 0.0f)
        m_NodeMenuWidth = 0.3f * width;
    if (m_EditorHeight <= 0.0f)
        m_EditorHeight = 0.75f * available;
    if (m_LogHeight <= 0.0f)
        m_LogHeight = available - m_EditorHeight - kSplitterThickness;
    float rightWidth = width - m_NodeMenuWidth - kSplitterThickness;

    // The node menu is drawn here at (0, menu height) with m_NodeMenuWidth, given the open flow and
    // the view's selected node.

    RenderSplitter("##SplitterH", ImVec2(m_NodeMenuWidth, menuHeight), ImVec2(kSplitterThickness, available),
                   ImGuiAxis_X, &m_NodeMenuWidth, &rightWidth, 150.0f, 200.0f);

    const float rightX = m_NodeMenuWidth + kSplitterThickness;
    ImGui::SetNextWindowPos(ImVec2(rightX, menuHeight));
    ImGui::SetNextWindowSize(ImVec2(rightWidth, m_EditorHeight));
    if (ImGui::Begin("Node Editor", nullptr,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                         ImGuiWindowFlags_NoCollapse))
        RenderTabs(hasFlow);
    ImGui::End();

    RenderSplitter("##SplitterV", ImVec2(rightX, menuHeight + m_EditorHeight), ImVec2(rightWidth, kSplitterThickness),
                   ImGuiAxis_Y, &m_EditorHeight, &m_LogHeight, 100.0f, 80.0f);

    logPanel.Render(rightX, menuHeight + m_EditorHeight + kSplitterThickness, rightWidth, m_LogHeight);
}

void VeskLayout::RenderTabs(bool hasFlow)
{
    bool chatSelected = false;
    if (ImGui::BeginTabBar("EditorTabs"))
    {
        if (ImGui::BeginTabItem("Node Editor"))
        {
            m_ActiveTab = 0;
            if (++m_EditorTabFrames % 30 == 0)
            {
                const ImVec2 size = ImGui::GetWindowSize();
                const ImVec2 avail = ImGui::GetContentRegionAvail();
                char line[256];
                std::snprintf(line, sizeof(line),
                              "Node Editor Tab ACTIVE - WindowSize: (%f, %f), ContentRegionAvail: (%f, %f), "
                              "tabActiveCount=%d, hasFlow=%s",
                              size.x, size.y, avail.x, avail.y, m_EditorTabFrames, hasFlow ? "true" : "false");
                Logger::Instance().Debug(line);
            }
            // With an open flow the node editor view draws the canvas here, with the drop target
            // for node types dragged from the node menu.
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("AI Chat"))
        {
            chatSelected = true;
            m_ActiveTab = 1;
            if (!m_ChatTabSelectedLastFrame)
                Logger::Instance().Info("main - AI Chat tab activated/selected");
            // The assistant's conversation window is drawn here.
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    if (m_ChatTabSelectedLastFrame && !chatSelected)
    {
        Logger::Instance().Debug("main - AI Chat tab closing or switching away");
        m_ActiveTab = 0;
    }
    m_ChatTabSelectedLastFrame = chatSelected;
}
