#pragma once

#include "ui/Dialog.h"

#include <string>

class CommandQueue;

// The confirmation asked before a flow's directory is deleted; "Yes" posts the deletion.
class DeleteFlowModal : public Dialog
{
public:
    explicit DeleteFlowModal(CommandQueue& commands)
        : Dialog({.placement = DialogStyle::Placement::Free}), m_Commands(commands)
    {
    }

    void Open(const std::string& flowId);
    const std::string& GetPendingFlowId() const { return m_PendingFlowId; }
    const char* Name() const override { return "DeleteFlowModal"; }

protected:
    std::string PopupId() const override;
    void RenderContent() override;
    // Every way out forgets the id.
    void OnDismissed() override { m_PendingFlowId.clear(); }

private:
    CommandQueue& m_Commands;
    std::string m_PendingFlowId;
};
