#pragma once

#include "ui/Dialog.h"

class CommandQueue;
class FlowListWindow;

// "Select Flow": the flow list shown as a modal while no flow is open. Opening or creating a flow
// from it ends it, whether or not that works (the Flow Manager then shows the error); the
// application carries the request out as a command.
class FlowSelectionModal : public Dialog
{
public:
    // active: whether the application is selecting a flow; the modal is drawn only then.
    FlowSelectionModal(FlowListWindow& list, CommandQueue& commands, const bool& active);

    void Open() { Show(); }
    const char* Name() const override { return "SelectFlowModal"; }

protected:
    std::string PopupId() const override { return "Select Flow"; }
    bool CanShow() const override { return m_Active; }
    void RenderContent() override;

private:
    FlowListWindow& m_List;
    CommandQueue& m_Commands;
    const bool& m_Active;
};
