#pragma once

#include <functional>

class Flow;
class LogPanel;
class NodeEditorView;
class NodeMenu;

// The editor's panels below the menu bar: the node menu on the left; on the right the tabs of the
// node editor and the chat above the log panel; a splitter between each two. The panel sizes start
// from the display's size, follow the splitters, and keep their shares when the window is resized.
class VeskLayout
{
public:
    static constexpr float kSplitterThickness = 6.0f;

    // Draws the panels; the node editor view and the node menu show `flow`, the open flow or null.
    // drawChat draws the assistant's chat into its tab.
    void Render(Flow* flow, NodeEditorView& view, NodeMenu& menu, LogPanel& logPanel,
                const std::function<void()>& drawChat = {});

    // 0 while the node editor tab is shown, 1 for the chat.
    int GetActiveTab() const { return m_ActiveTab; }

private:
    friend struct VeskAppTestAccess;

    void RenderTabs(bool hasFlow, NodeEditorView& view, const std::function<void()>& drawChat);
    void RenderNodeEditor(NodeEditorView& view);

    // The display the sizes were last laid out for; they keep their shares when it changes.
    float m_LaidOutWidth = 0.0f;
    float m_LaidOutHeight = 0.0f;
    float m_NodeMenuWidth = 0.0f;
    float m_EditorHeight = 0.0f;
    float m_LogHeight = 0.0f;
    int m_ActiveTab = 0;
    bool m_ChatTabSelectedLastFrame = false;
    int m_EditorTabFrames = 0;
    int m_ViewRenderCalls = 0;
};
