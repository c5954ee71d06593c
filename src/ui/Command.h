#pragma once

#include <string>

// What the user can ask of the editor. The menu bar, the keyboard shortcuts, the flow list, the
// dialogs and the canvas name an action by its id and post it; the application carries every
// command out in one place, so each way of asking does the same.
enum class CommandId
{
    Exit,
    NewFlow,
    ShowFlowManager, // Flow > Open Flow: the Flow Manager, with the open flow kept loaded
    SaveFlow,
    SaveFlowAs,
    ExportFlow,
    ImportFlow,
    FlowSettings,
    ExitFlow,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    ApplicationSettings,
    EnvironmentSettings,
    OpenAISettings,
    MCPInformation,
    MCPSettings,
    PluginSettings, // target: the plugin's key
    About,
    Community,
    Documentation,
    OpenFlow,          // target: the flow id
    CreateFlow,        // target: the flow id; name: the name typed for it
    DeleteFlow,        // target: the flow id; asks first
    ConfirmDeleteFlow, // target: the flow id; the answer to that question
    OpenFlowLocation,  // target: the flow id
    Quit,              // ends the program, nothing asked any more
};

// Where a command came from; only log lines tell them apart.
enum class CommandSource
{
    Menu,
    Shortcut,
    FlowManager,
    FlowSelection,
    Dialog,
};

struct Command
{
    CommandId id = CommandId::Exit;
    CommandSource source = CommandSource::Menu;
    // What the command acts on, where it needs it: a flow id, a plugin's key.
    std::string target;
    // The second text a command may take: the name of a flow to create.
    std::string name;
    // The user already chose what happens to the open flow's unsaved changes (saved them or let
    // them go), so a command that replaces or closes the flow asks no more.
    bool changesAnswered = false;
};
