#pragma once

#include <imgui.h>

#include <string>

// One dialog of the editor, modal unless it says otherwise. A dialog is opened with Show (a
// dialog's own Open fills its fields first), drawn by the DialogHost while it is shown, and ends
// itself with Close from its content. A popup that closed some other way (its title-bar button,
// another popup taking its place) ends the dialog too, in the next frame the host finds it closed.
// A window that is not modal stays beside the editor until its title-bar button closes it.
class Dialog
{
public:
    virtual ~Dialog() = default;

    bool IsShown() const { return m_Shown; }
    // The name the host reports a failure of its drawing under.
    virtual const char* Name() const = 0;

protected:
    // Shows the dialog; its popup opens the next time the host draws it.
    void Show();
    // Ends the dialog; called from RenderContent, it closes the popup at once.
    void Close();

    // The popup's id: the title shown, then "##" and a fixed part where the title may change.
    virtual std::string PopupId() const = 0;
    // Placement for the frame; by default centred on the display when the popup appears.
    virtual void Place() const;
    virtual ImGuiWindowFlags WindowFlags() const
    {
        return ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    }
    // A plain window beside the editor instead of a modal popup; its id is the window's name.
    virtual bool IsModal() const { return true; }
    // Whether the title bar has a close button.
    virtual bool HasCloseButton() const { return false; }
    // Whether the dialog can be drawn in this frame; one that cannot is ended.
    virtual bool CanShow() const { return true; }
    // The content, between the popup's begin and end.
    virtual void RenderContent() = 0;
    // The dialog ended without Close: its close button, or its popup was found closed.
    virtual void OnDismissed() {}

private:
    friend class DialogHost;
    friend struct VeskAppTestAccess;
    void Render();
    void RenderWindow(const std::string& name);

    bool m_Shown = false;
    bool m_OpenPending = false;
    bool m_InContent = false;
};
