#pragma once

#include "ui/Command.h"

#include <imgui.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class CommandQueue;

// How a command shows in a menu and which keys ask for it. One table, so the shortcut a menu entry
// shows is the shortcut that works.
struct CommandInfo
{
    CommandId id;
    const char* label;       // English text, the translation key
    ImGuiKeyChord shortcut;  // 0: none. Ctrl also accepts Super.
    ImGuiKeyChord alternate; // a second chord for the same command; 0: none
    // The keys act on the canvas: only while it has the keyboard focus (PostCanvasShortcut).
    bool canvas = false;
};

// Every command the editor knows, with what carries it out. The part that owns a command registers
// its action and when it can be done; the menus, the shortcuts and the context menus all ask the
// table, so an entry is enabled exactly when its command would do something. UI thread only.
class CommandTable
{
public:
    using Action = std::function<void(const Command& command)>;
    using Enabled = std::function<bool()>;

    static const CommandInfo& Describe(CommandId id);
    // Every command, in the order in which their shortcuts are tried.
    static const std::vector<CommandInfo>& All();
    // The shortcut as a menu shows it ("Ctrl+Shift+S"); empty without one.
    static std::string ShortcutText(CommandId id);

    // The command's action and its test (none: always possible); a later registration replaces it.
    void Register(CommandId id, Action action, Enabled enabled = {});
    bool HasAction(CommandId id) const { return m_Handlers.count(id) != 0; }
    // Registered, and its test passes.
    bool IsEnabled(CommandId id) const;
    // Carries the command out if it is enabled now; false when it is not.
    bool Run(const Command& command) const;

    // A menu entry for the command: its translated label and shortcut, enabled as the command is
    // and when the caller's own condition holds; a click posts the command. Returns whether it was
    // clicked.
    bool MenuItem(CommandId id, CommandQueue& commands, bool enabled = true) const;
    // Posts the command of the first shortcut pressed in this frame (key repeat not counted), in
    // table order, at most one per frame, and never while an item is active (typing in a text
    // field). Only enabled commands. Canvas shortcuts are left to PostCanvasShortcut.
    void PostShortcut(CommandQueue& commands) const;
    // The same for the canvas shortcuts (select all, copy, cut, paste, duplicate, delete); the
    // canvas calls it while it has the keyboard focus.
    void PostCanvasShortcut(CommandQueue& commands) const;

private:
    struct Handler
    {
        Action action;
        Enabled enabled;
    };
    void PostFirstPressed(CommandQueue& commands, bool canvas) const;

    std::map<CommandId, Handler> m_Handlers;
};
