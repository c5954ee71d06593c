#pragma once

#include "ui/Command.h"

#include <utility>
#include <vector>

// The commands posted during a frame, waiting for the application to carry them out in order.
// UI thread only.
class CommandQueue
{
public:
    void Post(Command command) { m_Commands.push_back(std::move(command)); }
    void Post(CommandId id, CommandSource source = CommandSource::Menu)
    {
        Command command;
        command.id = id;
        command.source = source;
        Post(std::move(command));
    }
    // Hands out what was posted, oldest first, and empties the queue.
    std::vector<Command> Take() { return std::exchange(m_Commands, {}); }
    bool Empty() const { return m_Commands.empty(); }
    const std::vector<Command>& Pending() const { return m_Commands; }

private:
    std::vector<Command> m_Commands;
};
