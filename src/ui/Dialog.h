#pragma once

#include <imgui.h>

#include <string>

// How a dialog sits on the screen. Each dialog states it once, as one value, at construction.
struct DialogStyle
{
    enum class Placement
    {
        Free,    // where ImGui or the user puts it; a size is only the first one
        Centred, // centred on the display, at its size, when it appears; then free
        Pinned,  // centred at its size on every frame
    };
    Placement placement = Placement::Centred;
    // Zero on an axis: the content decides. The size is at least this share of the display.
    ImVec2 size{0.0f, 0.0f};
    ImVec2 displayShare{0.0f, 0.0f};
    ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    // A plain window beside the editor instead of a modal popup; its id is the window's name.
    bool modal = true;
    // Whether the title bar has a close button.
    bool closeButton = false;
};

// One dialog of the editor, modal unless it says otherwise. A dialog is opened with Show (a
// dialog's own Open fills its fields first), drawn by the DialogHost while it is shown, and ends
// itself with Close from its content. A popup that closed some other way (its title-bar button,
// another popup taking its place) ends the dialog too, in the next frame the host finds it closed.
// A window that is not modal stays beside the editor until its title-bar button closes it.
class Dialog
{
public:
    explicit Dialog(DialogStyle style = {}) : m_Style(style) {}
    virtual ~Dialog() = default;

    bool IsShown() const { return m_Shown; }
    // The name the host reports a failure of its drawing under.
    virtual const char* Name() const = 0;

protected:
    // Shows the dialog; its popup opens the next time the host draws it.
    void Show();
    // Ends the dialog; called from RenderContent, it closes the popup at once.
    void Close();
    // A separator, then a Close button centred under it; the last of the content.
    void RenderCloseButton();

    // The popup's id: the title shown, then "##" and a fixed part where the title may change.
    virtual std::string PopupId() const = 0;
    // Whether the dialog can be drawn in this frame; one that cannot is ended.
    virtual bool CanShow() const { return true; }
    // The content, between the popup's begin and end.
    virtual void RenderContent() = 0;
    // The dialog ended without Close: its close button, or its popup was found closed.
    virtual void OnDismissed() {}

private:
    friend class DialogHost;
    friend struct VeskAppTestAccess;
    friend struct DialogTestAccess;
    void Place() const;
    void Render();
    void RenderWindow(const std::string& name);

    DialogStyle m_Style;
    bool m_Shown = false;
    bool m_OpenPending = false;
    bool m_InContent = false;
};
