#pragma once

#include "app/CommandLineOptions.h"
#include "app/FlowArchive.h"
#include "assistant/AIPlatformManager.h"
#include "assistant/OpenAIConversationWindow.h"
#include "assistant/OpenAIManager.h"
#include "assistant/OpenAISettingsDialog.h"
#include "core/ConfigManager.h"
#include "core/EnvironmentManager.h"
#include "core/PathManager.h"
#include "core/SecretStore.h"
#include "core/Status.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/FlowStore.h"
#include "engine/NodeRegistry.h"
#include "engine/RunHost.h"
#include "main/ApplicationSettingsWindow.h"
#include "main/CloseDialog.h"
#include "main/ImportFlowDialog.h"
#include "main/LogPanel.h"
#include "main/MCPInfoDialog.h"
#include "main/MCPSettingsDialog.h"
#include "main/PluginSettingsDialog.h"
#include "main/ShutdownWatchdog.h"
#include "main/TrayIcon.h"
#include "main/VeskLayout.h"
#include "main/WindowErrors.h"
#include "plugins/PluginEventScheduler.h"
#include "plugins/PluginManager.h"
#include "shell/Application.h"
#include "triggers/CronScheduler.h"
#include "triggers/MCPServer.h"
#include "ui/AboutDialog.h"
#include "ui/CommandQueue.h"
#include "ui/CommandTable.h"
#include "ui/CommunityDialog.h"
#include "ui/DeleteFlowModal.h"
#include "ui/ExportFlowModal.h"
#include "ui/DialogHost.h"
#include "ui/EnvSettingsDialog.h"
#include "ui/FileDialogAnswers.h"
#include "ui/FileDialogs.h"
#include "ui/FirstTimeSetupDialog.h"
#include "ui/FlowListWindow.h"
#include "ui/FlowSelectionModal.h"
#include "ui/FlowSettingsDialog.h"
#include "ui/MenuBar.h"
#include "ui/NodeEditorView.h"
#include "ui/NodeMenu.h"
#include "ui/SaveChangesModal.h"
#include "ui/SaveFlowAsDialog.h"
#include "ui/WebLinks.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>

// The editor. It owns every long-lived service and window as a plain member, wires them in its
// constructor, starts them from the settings once the window exists, draws the frame and shuts them
// down in order. Services that start runs get the run host, never a pointer to the application. Members are declared in construction order; the services of later subsystems take
// their places in this order as they join (marked below). The parts of its window live in files of
// their own: the panel layout (VeskLayout), the log panel, the close confirmation, the tray icon
// and the guard that keeps a failing window from ending the frame (WindowErrors); so do the flow
// commands (VeskAppFlowCommands.cpp) and the windows that pick and manage flows
// (VeskAppFlowWindows.cpp, with the flow list and the flow modals of the ui library).
//
// What the user asks for, from the menu bar, a shortcut, the flow list, a dialog or the canvas,
// arrives as a command in m_Commands; m_CommandTable carries it out with the action its owner
// registered (the application's own in VeskAppCommands.cpp, the canvas's in the view). Every dialog
// is registered once with m_Dialogs, which draws the open ones.
class VeskApp : public Application
{
    // How long the program may take to end after SIGTERM or SIGINT before it leaves regardless:
    // room for an orderly end on a busy machine; time spent saving does not count.
    static constexpr std::chrono::milliseconds kShutdownGrace{10000};

public:
    explicit VeskApp(const CommandLineOptions& options);
    ~VeskApp() override;

    Flow* GetCurrentFlow() const { return m_CurrentFlow.get(); }
    // The open flow for a thread other than the UI thread; the run shares it with the editor.
    std::shared_ptr<Flow> GetOpenFlow() const { return m_RunHost.OpenFlow(); }
    // Where every trigger starts its runs.
    RunHost* GetRunHost() { return &m_RunHost; }
    FlowExecutor* GetFlowExecutor() { return &m_FlowExecutor; }
    PathManager* GetPathManager() { return &m_PathManager; }
    NodeRegistry* GetNodeRegistry() { return &m_NodeRegistry; }
    std::string GetFlowsDirectory() const { return m_PathManager.m_FlowsDirectory; }

protected:
    void OnStart() override;
    void OnUpdate(float deltaSeconds) override;
    void OnShutdown() override;
    void ProcessEvents() override;
    bool CanClose() override;

private:
    friend struct VeskAppTestAccess;

    void InitializeFromConfig();
    void InitializeLocalization(const std::string& extraDirectory);
    std::string ResolveFlowsDirectory(const std::string& directory) const;
    void ApplyCommandLineOverrides();
    void CopyConfigToSetupDialog();
    void ShowFlowSelection();
    void UpdateWindowTitle();
    void InitializeMCPServer();
    void InitializeOpenAI();
    void InitializePlugins();
    // Every change of the open flow goes through here: the schedules of the flow that was open stop
    // (waiting for a run of theirs) and the canvas view lets go of it before it is released, then
    // the view shows the new flow and its CronEvent nodes start. flowId names the directory the
    // flow belongs to. Not to be called while holding a flow's lock or from within a run, which
    // those runs may need.
    void SetCurrentFlow(std::shared_ptr<Flow> flow, std::string flowId = {});
    void MarkFlowModified() { m_FlowModified = true; }

    // Commands (VeskAppCommands.cpp).
    // Carries out what was posted, including what the commands post meanwhile.
    void RunCommands();
    // Registers the application's commands, and the canvas's through the view.
    void RegisterCommands();
    // True when the command may drop the open flow: nothing unsaved would be lost, or the user has
    // already answered. Otherwise the save-changes question is asked, and its answer runs the
    // command again; reason ends the log line ("exit").
    bool ConfirmDropFlow(const Command& command, const char* reason);

    // Flow commands (VeskAppFlowCommands.cpp). Those that can fail say why (also logged).
    Status NewFlow(const std::string& name, const std::string& id);
    Status OpenFlow(const std::string& id);
    // Ok also without an open flow, and for a save that waits for a run.
    Status SaveFlow();
    // Saves the open flow under the id and gives it the name (the id when no name is given).
    Status SaveFlowAs(const std::string& id, const std::string& name = {});
    void CloseFlow();
    void DeleteFlow(const std::string& id);
    void ExitFlow();
    // Gives the open flow a new display name and log level; its id and directory stay.
    void ApplyFlowSettings(const std::string& name, int32_t logLevel);
    void OnButtonTriggered(int32_t nodeId);
    void OnNodeCreated(const std::string& type, float x, float y);
    // Starts what a node needs once it is in the open flow: a plugin event node's listening.
    void OnNodeAdded(int32_t nodeId, const std::string& type);
    // Saves the open flow through its edit path: at once when no run holds it, else once the run
    // lets go, the window going on meanwhile. save writes the flow (under its lock). Returns what
    // save returned when it ran at once; Ok when it waits.
    Status QueueSave(std::function<Status(Flow&)> save);
    // After a save ran: the flow's state, and the command that waited for the save.
    void FinishSave(const Status& saved);
    // The flows of the flows directory, by id.
    FlowStore Flows() const;

    // Flow windows (VeskAppFlowWindows.cpp).
    void RenderFlowManager();
    Status OpenFlowLocation(const std::string& id);

    // Moving files in and out (VeskAppTransfers.cpp): flow archives and the base-language catalogue.
    // The answers of the platform's file pickers arrive on its dialog thread and are taken here at
    // the start of the next frame.
    void TakeFileDialogAnswers();
    // Packs the open flow's directory into exports/<flow id>.vfs under the working directory. A
    // flow whose directory holds environment files asks first whether they go in (they hold its
    // secrets); WriteFlowArchive then exports as answered.
    void ExportFlow();
    void WriteFlowArchive(bool includeEnvironment);
    void OpenImportFileDialog();
    // Imports the archive as the flow id (named name) and opens it; the result says what failed.
    FlowImportResult ImportFlow(const std::string& path, const std::string& name, const std::string& id);
    void OpenExportLanguageFolderDialog();
    void ExportBaseLanguageFile(const std::string& folder);
    FileDialogs& Pickers() { return m_FileDialogs ? *m_FileDialogs : FileDialogs::System(); }

    void CompleteSetup();
    void RenderDialogs();
    void OnTrayExit();
    // A question about to be asked needs the window: back from the tray or from being minimised.
    void ShowWindowForQuestion();

    // First, so that it goes last: it ends the program should the members below not stop after
    // a signal. Its thread calls into the executor only under m_SignalMutex, while m_RunsReachable.
    ShutdownWatchdog m_ShutdownWatchdog;
    std::mutex m_SignalMutex;
    bool m_RunsReachable = true;

    // Services and windows, in construction order.
    ConfigManager m_ConfigManager;
    PathManager m_PathManager;
    FirstTimeSetupDialog m_FirstTimeSetupDialog;
    FlowListWindow m_FlowListWindow;
    NodeEditorView m_NodeEditorView;
    NodeMenu m_NodeMenu;
    MenuBar m_MenuBar;
    NodeRegistry m_NodeRegistry;
    FlowExecutor m_FlowExecutor;
    ExecutorRunHost m_RunHost{m_FlowExecutor, m_PathManager};
    CronScheduler m_CronScheduler;
    FlowArchive m_FlowArchive;
    MCPServer m_MCPServer;
    // (The dialogs of the services are with the other parts of the window, below.)
    // Where the assistant's typed API key is kept; opened once the cache directory is known.
    std::unique_ptr<SecretStore> m_SecretStore;
    AIPlatformManager m_AIPlatformManager;
    // Runs flows for the model on its worker through the run host: declared after it, so it stops
    // before the run host goes.
    OpenAIManager m_OpenAIManager;
    OpenAISettingsDialog m_OpenAISettingsDialog;
    OpenAIConversationWindow m_OpenAIConversationWindow;
    EnvironmentManager m_AppEnvironment;
    PluginManager m_PluginManager;
    PluginEventScheduler m_PluginEventScheduler;

    // The parts of the window.
    CommandQueue m_Commands;
    CommandTable m_CommandTable;
    WebLinks m_WebLinks;
    DialogHost m_Dialogs;
    VeskLayout m_Layout;
    LogPanel m_LogPanel;
    CloseDialog m_CloseDialog;
    WindowErrors m_WindowErrors;
    TrayIcon m_TrayIcon;
    FlowSelectionModal m_FlowSelectionModal{m_FlowListWindow, m_Commands, m_ShowFlowSelection};
    DeleteFlowModal m_DeleteFlowModal;
    ExportFlowModal m_ExportFlowModal;
    SaveChangesModal m_SaveChangesModal;
    SaveFlowAsDialog m_SaveFlowAsDialog;
    AboutDialog m_AboutDialog;
    CommunityDialog m_CommunityDialog;
    FlowSettingsDialog m_FlowSettingsDialog;
    EnvSettingsDialog m_EnvSettingsDialog;
    ApplicationSettingsWindow m_ApplicationSettingsWindow;
    MCPInfoDialog m_MCPInfoDialog{m_MCPServer, m_ConfigManager};
    MCPSettingsDialog m_MCPSettingsDialog{m_MCPServer, m_ConfigManager, "vesk.ini"};
    PluginSettingsDialog m_PluginSettingsDialog{m_PluginManager};
    ImportFlowDialog m_ImportFlowDialog;
    FileDialogAnswers m_FileDialogAnswers;
    // The platform's pickers; tests answer them in its place.
    FileDialogs* m_FileDialogs = nullptr;

    // State.
    // Written and read on the UI thread only; other threads reach the open flow through the run
    // host, which SetCurrentFlow keeps up to date.
    std::shared_ptr<Flow> m_CurrentFlow;
    // The open flow's id: the directory it was opened from, created in or saved to. Its name is
    // only shown.
    std::string m_CurrentFlowId;
    // The flow whose own node types are registered (empty: none).
    std::string m_FlowNodesId;
    bool m_ShowFirstTimeSetup = false;
    bool m_ShowFlowManager = true;
    bool m_ShowEditor = false;
    bool m_ShowFlowSelection = false;
    bool m_FlowModified = false;
    // Saves of the open flow waiting for a run to let go of it; a command that would drop the flow
    // meanwhile waits for them (m_AfterSave). m_SaveError: why the last such save failed.
    int m_QueuedSaves = 0;
    std::optional<Command> m_AfterSave;
    std::string m_SaveError;
    // The title last given to the window.
    std::string m_WindowTitle;
    CommandLineOptions m_CommandLineOptions;
    int m_InitializeFromConfigCount = 0;
};
