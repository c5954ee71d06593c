/*
 * Draws the editor's panels as ImGui windows that the user cannot move, keeping their sizes in
 * members between calls. Render first fits those sizes to the display, then draws the node menu, a
 * splitter, the tabbed window, a second splitter and the log panel. A splitter writes dragged
 * sizes straight back, so panels drawn after it follow in the same frame and those drawn before it
 * in the next. RenderTabs chooses between canvas and chat, and RenderNodeEditor passes dropped
 * node types on to the view.
 */
#include "main/VeskLayout.h"

#include "core/Logger.h"
#include "main/LogPanel.h"
#include "ui/NodeEditorLog.h"
#include "ui/NodeEditorView.h"
#include "ui/NodeMenu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>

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
    // Begin has already used the three style values, so they are popped at once, whether or not
    // the window is open, and affect no other window.
    ImGui::PopStyleVar(3);
    if (open)
    {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        ImGui::SplitterBehavior(window->Rect(), window->GetID(id), axis, size1, size2, minSize1, minSize2, 2.0f);
    }
    // ImGui wants an End for each Begin, even one that returned false.
    ImGui::End();
}
} // namespace

void VeskLayout::Render(Flow* flow, NodeEditorView& view, NodeMenu& menu, LogPanel& logPanel,
                        const std::function<void()>& drawChat)
{
    const ImGuiIO& io = ImGui::GetIO();
    const float menuHeight = ImGui::GetFrameHeight();
    const float width = io.DisplaySize.x;
    const float available = io.DisplaySize.y - menuHeight;
    // Rescales only between two real sizes: a display reporting zero, as a minimised window can,
    // leaves the panels and the remembered size alone. With 800 available pixels growing to 1000,
    // an editor of 600 becomes 750, and the log takes the rest, 1000 - 750 - 6 = 244, so the
    // heights still add up.
    if (m_LaidOutWidth > 0.0f && m_LaidOutHeight > 0.0f && width > 0.0f && available > 0.0f &&
        (width != m_LaidOutWidth || available != m_LaidOutHeight))
    {
        m_NodeMenuWidth *= width / m_LaidOutWidth;
        m_EditorHeight *= available / m_LaidOutHeight;
        m_LogHeight = available - m_EditorHeight - kSplitterThickness;
    }
    if (width > 0.0f && available > 0.0f)
    {
        m_LaidOutWidth = width;
        m_LaidOutHeight = available;
    }
    // Zero or less means not laid out yet. With 800 available pixels the editor starts at 600 and
    // the log at 800 - 600 - 6 = 194. A display without size yields nothing positive here, so the
    // defaults are worked out again on a later call.
    if (m_NodeMenuWidth <= 0.0f)
        m_NodeMenuWidth = 0.3f * width;
    if (m_EditorHeight <= 0.0f)
        m_EditorHeight = 0.75f * available;
    if (m_LogHeight <= 0.0f)
        m_LogHeight = available - m_EditorHeight - kSplitterThickness;
    // Not a member: it is derived on each call and serves as the splitter's second size, so a drag
    // changes it together with the menu width.
    float rightWidth = width - m_NodeMenuWidth - kSplitterThickness;

    menu.m_Flow = flow;
    // Without a flow the menu gets id 0 instead of a selection the view may still hold.
    menu.m_SelectedNodeId = flow ? view.m_SelectedNodeId : 0;
    menu.Render(m_NodeMenuWidth);

    RenderSplitter("##SplitterH", ImVec2(m_NodeMenuWidth, menuHeight), ImVec2(kSplitterThickness, available),
                   ImGuiAxis_X, &m_NodeMenuWidth, &rightWidth, 150.0f, 200.0f);

    // Computed after the splitter has run, so the right side already stands at the dragged
    // position.
    const float rightX = m_NodeMenuWidth + kSplitterThickness;
    ImGui::SetNextWindowPos(ImVec2(rightX, menuHeight));
    ImGui::SetNextWindowSize(ImVec2(rightWidth, m_EditorHeight));
    if (ImGui::Begin("Node Editor", nullptr,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                         ImGuiWindowFlags_NoCollapse))
        RenderTabs(flow != nullptr, view, drawChat);
    ImGui::End();

    RenderSplitter("##SplitterV", ImVec2(rightX, menuHeight + m_EditorHeight), ImVec2(rightWidth, kSplitterThickness),
                   ImGuiAxis_Y, &m_EditorHeight, &m_LogHeight, 100.0f, 80.0f);

    logPanel.Render(rightX, menuHeight + m_EditorHeight + kSplitterThickness, rightWidth, m_LogHeight);
}

void VeskLayout::RenderTabs(bool hasFlow, NodeEditorView& view, const std::function<void()>& drawChat)
{
    bool chatSelected = false;
    if (ImGui::BeginTabBar("EditorTabs"))
    {
        if (ImGui::BeginTabItem("Node Editor"))
        {
            m_ActiveTab = 0;
            // Logs one frame in thirty, so the debug log is not flooded.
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
            if (hasFlow)
                RenderNodeEditor(view);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("AI Chat"))
        {
            chatSelected = true;
            m_ActiveTab = 1;
            // The flag still holds the last frame's state until the end of this method, so this
            // logs once per switch and not on every frame.
            if (!m_ChatTabSelectedLastFrame)
                Logger::Instance().Info("main - AI Chat tab activated/selected");
            // The callback is empty by default, and calling an empty std::function throws.
            if (drawChat)
                drawChat();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    // The chat was shown in the last frame but not in this one. This also covers a frame in which
    // neither tab item was drawn, when nothing else would reset the active tab.
    if (m_ChatTabSelectedLastFrame && !chatSelected)
    {
        Logger::Instance().Debug("main - AI Chat tab closing or switching away");
        m_ActiveTab = 0;
    }
    m_ChatTabSelectedLastFrame = chatSelected;
}

// The canvas of the open flow and, while anything is being dragged, a drop target over it for node
// types from the node menu.
void VeskLayout::RenderNodeEditor(NodeEditorView& view)
{
    Logger& log = Logger::Instance();
    if (++m_ViewRenderCalls % 30 == 0)
        log.Debug("Node Editor Tab: Calling m_NodeEditorView.Render(), callCount=" + std::to_string(m_ViewRenderCalls));
    view.Render();
    // Without a drag under way no button is laid over the canvas, so the canvas keeps its own
    // mouse input.
    if (!ImGui::GetDragDropPayload())
        return;

    // Moves the cursor back to the top left of the content, so that the button covers the canvas
    // just drawn instead of following it.
    ImGui::SetCursorScreenPos(ImGui::GetCurrentWindow()->ContentRegionRect.Min);
    ImGui::SetNextItemAllowOverlap();
    ImVec2 size = ImGui::GetContentRegionAvail();
    // ImGui asserts on an invisible button with a zero side, which a very small window could
    // otherwise produce.
    size.x = size.x > 1.0f ? size.x : 1.0f;
    size.y = size.y > 1.0f ? size.y : 1.0f;
    ImGui::InvisibleButton("##NodeEditorDragDrop", size, ImGuiButtonFlags_MouseButtonLeft);
    if (!ImGui::BeginDragDropTarget())
        return;
    // Returns the payload only when it is of this type and the mouse button is released over the
    // target; while it merely hovers, the other branch runs.
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("NODE_TYPE"))
    {
        log.Debug("RenderNodeEditor: AcceptDragDropPayload('NODE_TYPE') returned non-null");
        // The palette sends the type id with its NUL; a payload without one is cut at its end.
        const std::string type(
            static_cast<const char*>(payload->Data),
            strnlen(static_cast<const char*>(payload->Data), static_cast<size_t>(payload->DataSize)));
        // The view gets the drop position relative to the window's corner: a mouse at (500, 300)
        // over a window at (306, 20) gives (194, 280).
        const ImVec2 mouse = ImGui::GetMousePos();
        const ImVec2 window = ImGui::GetWindowPos();
        const ImVec2 drop(mouse.x - window.x, mouse.y - window.y);
        if (NodeEditor::LogEnabled(LogLevelDebug))
            log.Debug("RenderNodeEditor: Calling HandleDragDrop (type: " + type +
                      ", pos: " + NodeEditor::FormatF(drop.x) + ", " + NodeEditor::FormatF(drop.y) + ")");
        view.HandleDragDrop(type.c_str(), drop.x, drop.y);
    }
    else
    {
        log.Debug("RenderNodeEditor: AcceptDragDropPayload('NODE_TYPE') returned null");
    }
    ImGui::EndDragDropTarget();
}
