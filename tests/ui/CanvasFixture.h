#pragma once

// A Dear ImGui context without a platform or renderer backend, with input injected through
// ImGuiIO one change per frame, and a canvas filling an 800 x 600 window at the screen origin.

#include "core/Logger.h"
#include "ui/NodeEditor.h"
#include "ui/NodeEditorContext.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <initializer_list>
#include <utility>

class CanvasFixture : public ::testing::Test
{
protected:
    using PinList = std::initializer_list<std::pair<NodeEditor::PinId, NodeEditor::PinKind>>;

    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        m_ImGui = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800.0f, 600.0f);
        io.DeltaTime = 1.0f / 60.0f;
        // Glyphs are baked on demand into textures nobody uploads; enough to lay out text.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        m_Editor = NodeEditor::CreateContext();
        NodeEditor::SetMiddleButtonSource([this] { return m_Middle; });
        Frame();
    }

    void TearDown() override
    {
        NodeEditor::SetMiddleButtonSource(nullptr);
        NodeEditor::DestroyContext(m_Editor);
        ImGui::DestroyContext(m_ImGui);
    }

    NodeEditorContext& Ctx() { return *m_Editor; }

    // One frame: `m_Queries` runs right after Begin (where the flow view asks its queries), then
    // `m_Scene` submits nodes and links. A fixture that draws the canvas otherwise replaces it.
    virtual void Frame()
    {
        ImGui::NewFrame();
        BeginHostWindow();
        NodeEditor::SetCurrentContext(m_Editor);
        if (NodeEditor::Begin("Test"))
        {
            if (m_Queries)
                m_Queries();
            if (m_Scene)
                m_Scene();
            NodeEditor::End();
        }
        NodeEditor::SetCurrentContext(nullptr);
        ImGui::End();
        ImGui::Render();
    }

    // The window that holds the canvas: 800 x 600 at the screen origin, without padding.
    static void BeginHostWindow()
    {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(800.0f, 600.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::Begin("Host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
    }

    void MouseTo(ImVec2 p)
    {
        ImGui::GetIO().AddMousePosEvent(p.x, p.y);
        Frame();
    }
    void Press(ImGuiMouseButton button = ImGuiMouseButton_Left)
    {
        ImGui::GetIO().AddMouseButtonEvent(button, true);
        Frame();
    }
    void Release(ImGuiMouseButton button = ImGuiMouseButton_Left)
    {
        ImGui::GetIO().AddMouseButtonEvent(button, false);
        Frame();
    }
    void Click(ImVec2 p, ImGuiMouseButton button = ImGuiMouseButton_Left)
    {
        MouseTo(p);
        Press(button);
        Release(button);
    }
    // Press at `from`, move to `to` in steps, release there.
    void Drag(ImVec2 from, ImVec2 to, ImGuiMouseButton button = ImGuiMouseButton_Left, int steps = 4)
    {
        MouseTo(from);
        Press(button);
        for (int i = 1; i <= steps; ++i)
            MouseTo(ImVec2(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
        Release(button);
    }
    void Key(ImGuiKey key, bool down)
    {
        ImGui::GetIO().AddKeyEvent(key, down);
        Frame();
    }
    void Wheel(float notches)
    {
        ImGui::GetIO().AddMouseWheelEvent(0.0f, notches);
        Frame();
    }

    // A node whose body is a 100 x 20 block followed by one 40 x 16 block per pin, one per row.
    static void Node(NodeEditor::NodeId id, PinList pins = {}, ImVec2 body = ImVec2(100.0f, 20.0f))
    {
        NodeEditor::BeginNode(id);
        ImGui::Dummy(body);
        for (const auto& [pin, kind] : pins)
        {
            NodeEditor::BeginPin(pin, kind);
            ImGui::Dummy(ImVec2(40.0f, 16.0f));
            NodeEditor::EndPin();
        }
        NodeEditor::EndNode();
    }

    ImVec2 PinCentre(NodeEditor::PinId id) { return Ctx().pins.at(id).centre; }
    ImVec2 NodeMin(NodeEditor::NodeId id) { return Ctx().nodes.at(id).rectMin; }
    ImVec2 NodeCentre(NodeEditor::NodeId id)
    {
        const auto& n = Ctx().nodes.at(id);
        return ImVec2((n.rectMin.x + n.rectMax.x) / 2, (n.rectMin.y + n.rectMax.y) / 2);
    }

    ImGuiContext* m_ImGui = nullptr;
    NodeEditorContext* m_Editor = nullptr;
    NodeEditor::MiddleButtonReading m_Middle;
    std::function<void()> m_Queries;
    std::function<void()> m_Scene;
};
