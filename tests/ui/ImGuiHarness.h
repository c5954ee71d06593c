#pragma once

// A Dear ImGui context without a platform or renderer backend: tests queue input, run frames of
// their own drawing code and look at the state that drawing left behind.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

class ImGuiHarness
{
public:
    explicit ImGuiHarness(ImVec2 displaySize = ImVec2(1280, 800))
    {
        m_Context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = displaySize;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~ImGuiHarness() { ImGui::DestroyContext(m_Context); }
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    void SetDraw(std::function<void()> draw) { m_Draw = std::move(draw); }

    // Runs frames of the drawing code; queued input is applied one change per frame.
    void Frames(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            if (m_BeforeDraw)
            {
                m_BeforeDraw();
                m_BeforeDraw = nullptr;
            }
            if (m_Draw)
                m_Draw();
            ImGui::Render();
        }
    }

    // Presses the modifiers and the key, then releases them, over a few frames.
    void Chord(ImGuiKeyChord chord)
    {
        ImGuiIO& io = ImGui::GetIO();
        const ImGuiKey key = static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_);
        for (ImGuiKey mod : {ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt, ImGuiMod_Super})
            if (chord & mod)
                io.AddKeyEvent(mod, true);
        io.AddKeyEvent(key, true);
        io.AddKeyEvent(key, false);
        for (ImGuiKey mod : {ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt, ImGuiMod_Super})
            if (chord & mod)
                io.AddKeyEvent(mod, false);
        Frames(8);
    }

    // Activates an item by its id in the next frame, as keyboard navigation would.
    void Activate(ImGuiID id, bool forTextInput = false)
    {
        m_BeforeDraw = [id, forTextInput] {
            ImGuiContext& g = *GImGui;
            g.NavNextActivateId = id;
            g.NavNextActivateFlags = forTextInput ? ImGuiActivateFlags_PreferInput : ImGuiActivateFlags_None;
        };
        Frames(3);
    }

    // Replaces the text of the field with the id, one character per frame.
    void TypeInto(ImGuiID id, const std::string& text)
    {
        Activate(id, true);
        for (char c : text)
        {
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
            Frames(1);
        }
        Frames(1);
    }

    // Ends any text edit; ImGui writes a field's edited text back as it lets go of it.
    void Deactivate()
    {
        m_BeforeDraw = [] { ImGui::ClearActiveID(); };
        Frames(2);
    }

    // Replaces the text of the field with the id in one edit, through the clipboard.
    void PasteInto(ImGuiID id, const std::string& text)
    {
        Deactivate();
        Activate(id, true);
        ImGui::SetClipboardText(text.c_str());
        Chord(ImGuiMod_Ctrl | ImGuiKey_V);
    }

    static ImGuiID MenuBarItemId(const char* label)
    {
        ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
        return bar ? ImHashStr(label, 0, ImHashStr("##MenuBar", 0, bar->ID)) : 0;
    }

    // An item of the innermost open popup (menu items hash their label on the popup's id).
    static ImGuiID PopupItemId(const char* label)
    {
        ImGuiContext& g = *GImGui;
        if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window)
            return 0;
        return ImHashStr(label, 0, g.OpenPopupStack.back().Window->ID);
    }

    static ImGuiID WindowItemId(const char* windowName, const char* label)
    {
        ImGuiWindow* window = ImGui::FindWindowByName(windowName);
        return window ? ImHashStr(label, 0, window->ID) : 0;
    }

    // Whether a popup window of that name is open.
    static bool PopupOpen(const char* windowName)
    {
        for (const ImGuiPopupData& popup : GImGui->OpenPopupStack)
            if (popup.Window && std::string(popup.Window->Name) == windowName)
                return true;
        return false;
    }

    // Opens a menu of the main menu bar and chooses one of its items.
    void ChooseMenuItem(const char* menu, const char* item)
    {
        Activate(MenuBarItemId(menu));
        Activate(PopupItemId(item));
    }

private:
    ImGuiContext* m_Context = nullptr;
    std::function<void()> m_Draw;
    std::function<void()> m_BeforeDraw;
};
