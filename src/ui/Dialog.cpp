/*
 * Runs the life of a dialog: Show sets flags, Render draws it on each frame while it is shown, and
 * Close or a dismissal ends it. Modal dialogs go through ImGui's popup stack, others through a
 * plain window. m_Shown must follow what ImGui did with the popup, so Render checks it on every
 * frame.
 */
#include "ui/Dialog.h"

#include "core/LocalizationManager.h"

#include <algorithm>

void Dialog::Show()
{
    m_Shown = true;
    m_OpenPending = true;
}

void Dialog::Close()
{
    m_Shown = false;
    m_OpenPending = false;
    // ImGui closes the popup being drawn, so this is valid only inside the content. Elsewhere
    // clearing the flags is enough, as Render then stops drawing it.
    if (m_InContent && m_Style.modal)
        ImGui::CloseCurrentPopup();
}

void Dialog::RenderCloseButton()
{
    ImGui::Separator();
    ImGui::Spacing();
    // Centres the 100 wide button: in a window 400 wide it starts at 150.
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - 100.0f) / 2.0f);
    if (ImGui::Button(Tr("Close"), ImVec2(100, 0)))
        Close();
}

void Dialog::Place() const
{
    const ImGuiIO& io = ImGui::GetIO();
    using Placement = DialogStyle::Placement;
    const ImGuiCond when = m_Style.placement == Placement::Pinned    ? ImGuiCond_Always
                           : m_Style.placement == Placement::Centred ? ImGuiCond_Appearing
                                                                     : ImGuiCond_FirstUseEver;
    if (m_Style.placement != Placement::Free)
        ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), when, ImVec2(0.5f, 0.5f));
    // With a size of 350, a share of 0.5 and a display 1920 wide, the width is 960.
    const ImVec2 size(std::max(m_Style.size.x, io.DisplaySize.x * m_Style.displayShare.x),
                      std::max(m_Style.size.y, io.DisplaySize.y * m_Style.displayShare.y));
    if (size.x > 0.0f && size.y > 0.0f)
        ImGui::SetNextWindowSize(size, when);
}

void Dialog::Render()
{
    // Cleared first because content that threw on an earlier frame left it set.
    m_InContent = false;
    if (!m_Shown)
        return;
    if (!CanShow())
    {
        m_Shown = false;
        m_OpenPending = false;
        return;
    }
    const std::string popupId = PopupId();
    if (!m_Style.modal)
    {
        RenderWindow(popupId);
        return;
    }
    // Opened once per Show; asking on every frame would reopen a popup that ImGui had closed.
    if (m_OpenPending)
    {
        ImGui::OpenPopup(popupId.c_str());
        m_OpenPending = false;
    }
    Place();
    bool keepOpen = true;
    if (!ImGui::BeginPopupModal(popupId.c_str(), m_Style.closeButton ? &keepOpen : nullptr, m_Style.flags))
    {
        // The popup is no longer open, so the dialog ends too; EndPopup must not be called after a
        // false return.
        m_Shown = false;
        OnDismissed();
        return;
    }
    // A dialog that throws leaves its popup to the caller's recovery, which ends it.
    m_InContent = true;
    RenderContent();
    if (!keepOpen && m_Shown)
    {
        Close();
        OnDismissed();
    }
    m_InContent = false;
    ImGui::EndPopup();
}

void Dialog::RenderWindow(const std::string& name)
{
    m_OpenPending = false;
    Place();
    bool keepOpen = true;
    const bool visible = ImGui::Begin(name.c_str(), m_Style.closeButton ? &keepOpen : nullptr, m_Style.flags);
    // A window that throws leaves its End to the caller's recovery.
    m_InContent = true;
    if (visible)
        RenderContent();
    m_InContent = false;
    // Unlike EndPopup, End is due even when Begin returned false, as for a collapsed window.
    ImGui::End();
    if (!keepOpen && m_Shown)
    {
        m_Shown = false;
        OnDismissed();
    }
}
