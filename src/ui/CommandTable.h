#pragma once

#include "ui/Command.h"

#include <imgui.h>

#include <string>

class CommandQueue;

// How a command shows in a menu and which keys ask for it. One table, so the shortcut a menu entry
// shows is the shortcut that works.
struct CommandInfo
{
    CommandId id;
    const char* label;       // English text, the translation key
    ImGuiKeyChord shortcut;  // 0: none. Ctrl also accepts Super.
    ImGuiKeyChord alternate; // a second chord for the same command; 0: none
    // False for an entry the editor shows but cannot do yet: drawn disabled, its keys do nothing.
    bool available;
    // The keys act on the canvas: only while it has the keyboard focus (PostCanvasShortcut).
    bool canvas = false;
};

namespace CommandTable
{
const CommandInfo& Describe(CommandId id);
// The shortcut as a menu shows it ("Ctrl+Shift+S"); empty without one.
std::string ShortcutText(CommandId id);
// A menu entry for the command: its translated label and shortcut; a click posts the command.
// Returns whether it was clicked.
bool MenuItem(CommandId id, CommandQueue& commands, bool enabled = true);
// Posts the command of the first shortcut pressed in this frame (key repeat not counted), in table
// order, at most one per frame, and never while an item is active (typing in a text field).
// Canvas shortcuts are left to PostCanvasShortcut.
void PostShortcut(CommandQueue& commands);
// The same for the canvas shortcuts (select all, copy, cut, paste, duplicate); the canvas calls it
// while it has the keyboard focus.
void PostCanvasShortcut(CommandQueue& commands);
} // namespace CommandTable
