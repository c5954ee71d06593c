#pragma once

#include <cstdint>
#include <string>

// What the user can ask of the editor. The menu bar, the keyboard shortcuts, the flow list, the
// dialogs and the canvas name an action by its id and post it; the part that owns the command
// registered its action in the CommandTable, which carries it out, so each way of asking does the
// same.
enum class CommandId
{
    Exit,
    NewFlow,
    ShowFlowManager, // Flow > Open Flow: the Flow Manager, with the open flow kept loaded
    ShowEditor,      // back from the Flow Manager to the open flow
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
    Duplicate,       // copy the canvas selection and paste it at once
    SelectAll,       // every node and link of the canvas
    DeleteSelection, // the canvas's selected nodes and links
    DeleteNode,      // node: the flow node id
    DisconnectPin,   // node, target: the pin's flow name, input: which side
    CreateNode,      // target: the node type dropped on the canvas; x, y: where, in canvas units
    TriggerButton,   // node: the ButtonEvent node whose Trigger button was pressed
    ApplicationSettings,
    EnvironmentSettings,
    OpenAISettings,
    SelectAIPlatform, // target: the platform's name
    MCPInformation,
    MCPSettings,
    PluginSettings, // target: the plugin's key
    About,
    Community,
    Documentation,
    OpenFlow,           // target: the flow id
    CreateFlow,         // target: the flow id; name: the name typed for it
    DeleteFlow,         // target: the flow id; asks first
    ConfirmDeleteFlow,  // target: the flow id; the answer to that question
    ConfirmExportFlow,  // target: the flow id; includeEnvironment: whether its .env goes in
    OpenFlowLocation,   // target: the flow id
    BrowseImportFile,   // the file picker of the import dialog
    ExportBaseLanguage, // the folder picker for the base-language catalogue
    Quit,               // ends the program, nothing asked any more
};

// Where a command came from; only log lines tell them apart.
enum class CommandSource
{
    Menu,
    Shortcut,
    FlowManager,
    FlowSelection,
    Dialog,
    Canvas, // the node editor's canvas and its context menu
};

struct Command
{
    CommandId id = CommandId::Exit;
    CommandSource source = CommandSource::Menu;
    // What the command acts on, where it needs it: a flow id, a plugin's key, a pin's name.
    std::string target;
    // The node a canvas command acts on, and for a pin whether it is an input.
    int32_t node = 0;
    bool input = false;
    // A point on the canvas, in canvas units: where a node is created.
    float x = 0.0f;
    float y = 0.0f;
    // The second text a command may take: the name of a flow to create.
    std::string name;
    // The user already chose what happens to the open flow's unsaved changes (saved them or let
    // them go), so a command that replaces or closes the flow asks no more.
    bool changesAnswered = false;
    // An export: whether the flow's environment files (its secrets) go into the archive.
    bool includeEnvironment = false;
};
