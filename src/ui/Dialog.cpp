#include "ui/Dialog.h"

void Dialog::Show()
{
    m_Shown = true;
    m_OpenPending = true;
}

void Dialog::Close()
{
    m_Shown = false;
    m_OpenPending = false;
    if (m_InContent && IsModal())
        ImGui::CloseCurrentPopup();
}

void Dialog::Place() const
{
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
}

void Dialog::Render()
{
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
    if (!IsModal())
    {
        RenderWindow(popupId);
        return;
    }
    if (m_OpenPending)
    {
        ImGui::OpenPopup(popupId.c_str());
        m_OpenPending = false;
    }
    Place();
    bool keepOpen = true;
    if (!ImGui::BeginPopupModal(popupId.c_str(), HasCloseButton() ? &keepOpen : nullptr, WindowFlags()))
    {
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
    const bool visible = ImGui::Begin(name.c_str(), HasCloseButton() ? &keepOpen : nullptr, WindowFlags());
    // A window that throws leaves its End to the caller's recovery.
    m_InContent = true;
    if (visible)
        RenderContent();
    m_InContent = false;
    ImGui::End();
    if (!keepOpen && m_Shown)
    {
        m_Shown = false;
        OnDismissed();
    }
}
