/*
 * Holds one command back while a modal question is open, and posts it to the command queue once
 * the user has agreed to go on. Open stores the command, and the buttons drawn in each frame
 * decide whether it is posted. The flow's name and the saving come from callbacks, so the dialog
 * needs no access to the flow itself.
 */
#include "ui/SaveChangesModal.h"

#include "core/LocalizationManager.h"
#include "ui/CommandQueue.h"

#include <cstdio>
#include <utility>

SaveChangesModal::SaveChangesModal(CommandQueue& commands, std::function<const std::string*()> flowName,
                                   std::function<Status()> save)
    // Centred on the display in every frame: the window sizes itself to the question.
    : Dialog({.placement = DialogStyle::Placement::Pinned}), m_Commands(commands), m_FlowName(std::move(flowName)), m_Save(std::move(save))
{
}

void SaveChangesModal::Open(Command next)
{
    m_Next = std::move(next);
    // The stored copy is the one posted later, so it carries the mark that the question has been
    // dealt with.
    m_Next.changesAnswered = true;
    m_Error.clear();
    Show();
}

const char* SaveChangesModal::Question() const
{
    switch (m_Next.id)
    {
    case CommandId::NewFlow:
    case CommandId::CreateFlow:
        return Tr("Save changes to \"%s\" before creating a new flow?");
    case CommandId::OpenFlow:
        // An imported flow is opened as the flow list opens one, from the import dialog.
        return m_Next.source == CommandSource::Dialog ? Tr("Save changes to \"%s\" before opening the imported flow?")
                                                      : Tr("Save changes to \"%s\" before opening another flow?");
    case CommandId::ExitFlow:
        return Tr("Save changes to \"%s\" before closing it?");
    default:
        return Tr("Save changes to \"%s\" before exiting?");
    }
}

// The question is also the popup's id, and so its title.
std::string SaveChangesModal::PopupId() const
{
    const std::string* name = m_FlowName ? m_FlowName() : nullptr;
    char question[512];
    // The chosen translation is the format string and must hold exactly one %s. Text beyond 511
    // bytes is cut.
    std::snprintf(question, sizeof(question), Question(), name ? name->c_str() : "current flow");
    return question;
}


void SaveChangesModal::RenderContent()
{
    // Passed through "%s" because a flow name may itself contain a percent sign.
    ImGui::TextWrapped("%s", PopupId().c_str());
    if (!m_Error.empty())
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "%s", m_Error.c_str());
    ImGui::Spacing();
    if (ImGui::Button(Tr("Yes"), ImVec2(120, 0)))
    {
        const Status saved = m_Save();
        // A failed save leaves the dialog open and m_Next unposted, so the user can try again or
        // choose another answer.
        m_Error = saved.Error();
        if (saved)
        {
            Close();
            m_Commands.Post(m_Next);
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("No"), ImVec2(120, 0)))
    {
        Close();
        m_Error.clear();
        m_Commands.Post(m_Next);
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("Cancel"), ImVec2(120, 0)))
    {
        Close();
        m_Error.clear();
    }
}
