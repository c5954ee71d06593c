#include "ui/CommandTable.h"

#include "core/LocalizationManager.h"
#include "ui/CommandQueue.h"

namespace
{
// Shortcuts are tried in this order; the first pressed wins.
const CommandInfo kCommands[] = {
    {CommandId::Exit, "Exit", ImGuiMod_Alt | ImGuiKey_F4, 0, true},
    {CommandId::NewFlow, "New Flow", ImGuiMod_Ctrl | ImGuiKey_N, 0, true},
    {CommandId::ShowFlowManager, "Open Flow", ImGuiMod_Ctrl | ImGuiKey_O, 0, true},
    {CommandId::ShowEditor, "Back to Flow", 0, 0, true},
    {CommandId::SaveFlow, "Save Flow", ImGuiMod_Ctrl | ImGuiKey_S, 0, true},
    {CommandId::SaveFlowAs, "Save Flow As...", ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S, 0, true},
    {CommandId::Undo, "Undo", ImGuiMod_Ctrl | ImGuiKey_Z, 0, true},
    {CommandId::Redo, "Redo", ImGuiMod_Ctrl | ImGuiKey_Y, ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Z, true},
    // The canvas keys, in the order in which they win when pressed together.
    {CommandId::SelectAll, "Select All", ImGuiMod_Ctrl | ImGuiKey_A, 0, true, true},
    {CommandId::Copy, "Copy", ImGuiMod_Ctrl | ImGuiKey_C, 0, true, true},
    {CommandId::Cut, "Cut", ImGuiMod_Ctrl | ImGuiKey_X, 0, true, true},
    {CommandId::Paste, "Paste", ImGuiMod_Ctrl | ImGuiKey_V, 0, true, true},
    {CommandId::Duplicate, "Duplicate", ImGuiMod_Ctrl | ImGuiKey_D, 0, true, true},
    {CommandId::DeleteNode, "Delete Node", 0, 0, true},
    {CommandId::DisconnectPin, "Disconnect", 0, 0, true},
    {CommandId::ExportFlow, "Export Flow", 0, 0, true},
    {CommandId::ImportFlow, "Import Flow", 0, 0, true},
    {CommandId::FlowSettings, "Flow Settings", 0, 0, true},
    {CommandId::ExitFlow, "Exit Flow", 0, 0, true},
    {CommandId::ApplicationSettings, "Application Settings", 0, 0, true},
    {CommandId::EnvironmentSettings, "Environment Settings", 0, 0, true},
    {CommandId::OpenAISettings, "OpenAI Settings", 0, 0, true},
    {CommandId::SelectAIPlatform, "AI Provided", 0, 0, true},
    {CommandId::MCPInformation, "MCP Information", 0, 0, true},
    {CommandId::MCPSettings, "MCP Settings", 0, 0, true},
    {CommandId::PluginSettings, "Settings", 0, 0, true},
    {CommandId::About, "About", 0, 0, true},
    {CommandId::Community, "Community", 0, 0, true},
    {CommandId::Documentation, "Documentation", 0, 0, true},
    {CommandId::OpenFlow, "Open Flow", 0, 0, true},
    {CommandId::CreateFlow, "Create Flow", 0, 0, true},
    {CommandId::DeleteFlow, "Delete Flow", 0, 0, true},
    {CommandId::ConfirmDeleteFlow, "Delete Flow", 0, 0, true},
    {CommandId::ConfirmExportFlow, "Export Flow", 0, 0, true},
    {CommandId::OpenFlowLocation, "Open in Explorer", 0, 0, true},
    {CommandId::Quit, "Exit", 0, 0, true},
};

ImGuiKey KeyOf(ImGuiKeyChord chord) { return static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_); }

// Ctrl stands for Ctrl or Super; Shift must be exactly as the chord says; Alt is needed by a chord
// that names it and then excludes Ctrl.
bool Pressed(ImGuiKeyChord chord)
{
    if (chord == 0 || !ImGui::IsKeyPressed(KeyOf(chord), false))
        return false;
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyShift != ((chord & ImGuiMod_Shift) != 0))
        return false;
    if (chord & ImGuiMod_Ctrl)
        return io.KeyCtrl || io.KeySuper;
    if (chord & ImGuiMod_Alt)
        return io.KeyAlt && !io.KeyCtrl && !io.KeySuper;
    return false; // a bare key is no application shortcut
}
} // namespace

namespace CommandTable
{
const CommandInfo& Describe(CommandId id)
{
    for (const CommandInfo& info : kCommands)
        if (info.id == id)
            return info;
    return kCommands[0];
}

std::string ShortcutText(CommandId id)
{
    const ImGuiKeyChord chord = Describe(id).shortcut;
    if (chord == 0)
        return "";
    std::string text;
    if (chord & ImGuiMod_Ctrl)
        text += "Ctrl+";
    if (chord & ImGuiMod_Shift)
        text += "Shift+";
    if (chord & ImGuiMod_Alt)
        text += "Alt+";
    return text + ImGui::GetKeyName(KeyOf(chord));
}

bool MenuItem(CommandId id, CommandQueue& commands, bool enabled)
{
    const CommandInfo& info = Describe(id);
    const std::string shortcut = ShortcutText(id);
    const bool active = enabled && info.available;
    // A disabled entry posts nothing, however it was activated.
    if (!ImGui::MenuItem(Tr(info.label), shortcut.empty() ? nullptr : shortcut.c_str(), false, active) || !active)
        return false;
    commands.Post(id, CommandSource::Menu);
    return true;
}

namespace
{
void PostFirstPressed(CommandQueue& commands, bool canvas)
{
    // A text field with the keyboard keeps its keys: Ctrl+A selects its text, Ctrl+C copies it.
    if (ImGui::IsAnyItemActive() || ImGui::GetIO().WantTextInput)
        return;
    for (const CommandInfo& info : kCommands)
    {
        if (info.canvas == canvas && info.available && (Pressed(info.shortcut) || Pressed(info.alternate)))
        {
            commands.Post(info.id, CommandSource::Shortcut);
            return;
        }
    }
}
} // namespace

void PostShortcut(CommandQueue& commands) { PostFirstPressed(commands, false); }

void PostCanvasShortcut(CommandQueue& commands) { PostFirstPressed(commands, true); }
} // namespace CommandTable
