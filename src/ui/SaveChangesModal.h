#pragma once

#include "core/Status.h"
#include "ui/Command.h"
#include "ui/Dialog.h"

#include <functional>
#include <string>

class CommandQueue;

// Asks whether to save the open flow's changes before a command closes or replaces it: Yes saves
// and then carries the command out, No carries it out and lets the changes go, Cancel leaves
// everything as it is.
class SaveChangesModal : public Dialog
{
public:
    // flowName gives the open flow's name (null without one); save writes the open flow. When it
    // fails the question stays, showing why.
    SaveChangesModal(CommandQueue& commands, std::function<const std::string*()> flowName,
                     std::function<Status()> save);

    void Open(Command next);
    const std::string& GetError() const { return m_Error; }
    const Command& GetNext() const { return m_Next; }
    const char* Name() const override { return "SaveChangesModal"; }

protected:
    std::string PopupId() const override;
    void RenderContent() override;

private:
    // The question for what the command does to the open flow, with "%s" for the flow's name.
    const char* Question() const;

    CommandQueue& m_Commands;
    std::function<const std::string*()> m_FlowName;
    std::function<Status()> m_Save;
    Command m_Next;
    std::string m_Error;
};
