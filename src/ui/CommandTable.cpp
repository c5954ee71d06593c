#include "ui/CommandTable.h"

#include "core/LocalizationManager.h"
#include "ui/CommandQueue.h"

namespace
{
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
    // A bare key (the canvas's Delete) only without Ctrl, Super or Alt, which would make it
    // another chord.
    return !io.KeyCtrl && !io.KeySuper && !io.KeyAlt;
}
} // namespace

const std::vector<CommandInfo>& CommandTable::All()
{
    // Shortcuts are tried in this order; the first pressed wins.
    static const std::vector<CommandInfo> commands = {
        {CommandId::Exit, "Exit", ImGuiMod_Alt | ImGuiKey_F4, 0},
        {CommandId::NewFlow, "New Flow", ImGuiMod_Ctrl | ImGuiKey_N, 0},
        {CommandId::ShowFlowManager, "Open Flow", ImGuiMod_Ctrl | ImGuiKey_O, 0},
        {CommandId::ShowEditor, "Back to Flow", 0, 0},
        {CommandId::SaveFlow, "Save Flow", ImGuiMod_Ctrl | ImGuiKey_S, 0},
        {CommandId::SaveFlowAs, "Save Flow As...", ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S, 0},
        {CommandId::Undo, "Undo", ImGuiMod_Ctrl | ImGuiKey_Z, 0},
        {CommandId::Redo, "Redo", ImGuiMod_Ctrl | ImGuiKey_Y, ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Z},
        // The canvas keys, in the order in which they win when pressed together.
        {CommandId::SelectAll, "Select All", ImGuiMod_Ctrl | ImGuiKey_A, 0, true},
        {CommandId::Copy, "Copy", ImGuiMod_Ctrl | ImGuiKey_C, 0, true},
        {CommandId::Cut, "Cut", ImGuiMod_Ctrl | ImGuiKey_X, 0, true},
        {CommandId::Paste, "Paste", ImGuiMod_Ctrl | ImGuiKey_V, 0, true},
        {CommandId::Duplicate, "Duplicate", ImGuiMod_Ctrl | ImGuiKey_D, 0, true},
        {CommandId::DeleteSelection, "Delete", ImGuiKey_Delete, 0, true},
        {CommandId::DeleteNode, "Delete Node", 0, 0},
        {CommandId::DisconnectPin, "Disconnect", 0, 0},
        {CommandId::CreateNode, "Create Node", 0, 0},
        {CommandId::TriggerButton, "Trigger", 0, 0},
        {CommandId::ExportFlow, "Export Flow", 0, 0},
        {CommandId::ImportFlow, "Import Flow", 0, 0},
        {CommandId::FlowSettings, "Flow Settings", 0, 0},
        {CommandId::ExitFlow, "Exit Flow", 0, 0},
        {CommandId::ApplicationSettings, "Application Settings", 0, 0},
        {CommandId::EnvironmentSettings, "Environment Settings", 0, 0},
        {CommandId::OpenAISettings, "OpenAI Settings", 0, 0},
        {CommandId::SelectAIPlatform, "AI Provided", 0, 0},
        {CommandId::MCPInformation, "MCP Information", 0, 0},
        {CommandId::MCPSettings, "MCP Settings", 0, 0},
        {CommandId::PluginSettings, "Settings", 0, 0},
        {CommandId::About, "About", 0, 0},
        {CommandId::Community, "Community", 0, 0},
        {CommandId::Documentation, "Documentation", 0, 0},
        {CommandId::OpenFlow, "Open Flow", 0, 0},
        {CommandId::CreateFlow, "Create Flow", 0, 0},
        {CommandId::DeleteFlow, "Delete Flow", 0, 0},
        {CommandId::ConfirmDeleteFlow, "Delete Flow", 0, 0},
        {CommandId::ConfirmExportFlow, "Export Flow", 0, 0},
        {CommandId::OpenFlowLocation, "Open in Explorer", 0, 0},
        {CommandId::BrowseImportFile, "Browse", 0, 0},
        {CommandId::ExportBaseLanguage, "Export Base Language", 0, 0},
        {CommandId::Quit, "Exit", 0, 0},
    };
    return commands;
}

const CommandInfo& CommandTable::Describe(CommandId id)
{
    for (const CommandInfo& info : All())
        if (info.id == id)
            return info;
    return All().front();
}

std::string CommandTable::ShortcutText(CommandId id)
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

void CommandTable::Register(CommandId id, Action action, Enabled enabled)
{
    m_Handlers[id] = Handler{std::move(action), std::move(enabled)};
}

bool CommandTable::IsEnabled(CommandId id) const
{
    const auto it = m_Handlers.find(id);
    return it != m_Handlers.end() && it->second.action && (!it->second.enabled || it->second.enabled());
}

bool CommandTable::Run(const Command& command) const
{
    if (!IsEnabled(command.id))
        return false;
    // A copy: the action may register commands again (a view bound anew) while it runs.
    const Action action = m_Handlers.at(command.id).action;
    action(command);
    return true;
}

bool CommandTable::MenuItem(CommandId id, CommandQueue& commands, bool enabled) const
{
    const CommandInfo& info = Describe(id);
    const std::string shortcut = ShortcutText(id);
    const bool active = enabled && IsEnabled(id);
    // A disabled entry posts nothing, however it was activated.
    if (!ImGui::MenuItem(Tr(info.label), shortcut.empty() ? nullptr : shortcut.c_str(), false, active) || !active)
        return false;
    commands.Post(id, CommandSource::Menu);
    return true;
}

void CommandTable::PostFirstPressed(CommandQueue& commands, bool canvas) const
{
    // A text field with the keyboard keeps its keys: Ctrl+A selects its text, Ctrl+C copies it.
    if (ImGui::IsAnyItemActive() || ImGui::GetIO().WantTextInput)
        return;
    for (const CommandInfo& info : All())
    {
        if (info.canvas == canvas && (Pressed(info.shortcut) || Pressed(info.alternate)))
        {
            // The first chord pressed is the one meant, even when its command cannot be done now.
            if (IsEnabled(info.id))
                commands.Post(info.id, CommandSource::Shortcut);
            return;
        }
    }
}

void CommandTable::PostShortcut(CommandQueue& commands) const { PostFirstPressed(commands, false); }

void CommandTable::PostCanvasShortcut(CommandQueue& commands) const { PostFirstPressed(commands, true); }
