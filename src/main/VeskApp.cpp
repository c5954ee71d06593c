#include "main/VeskApp.h"

#include "app/CrashHandler.h"
#include "app/LeftoverSaves.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "core/OpenAIKeySecret.h"
#include "nodes/BuiltinNodes.h"
#include "scripting/LuauScriptExecutor.h"
#include "shell/IconImage.h"
#include "triggers/CronExpression.h"

#include <SDL3/SDL.h>
#include <imgui_impl_sdl3.h>

#include <filesystem>
#include <initializer_list>

namespace
{
constexpr const char* kSettingsFile = "vesk.ini";

// The window an event belongs to; 0 for events that belong to no window.
SDL_WindowID EventWindowId(const SDL_Event& event)
{
    if (event.type >= SDL_EVENT_WINDOW_FIRST && event.type <= SDL_EVENT_WINDOW_LAST)
        return event.window.windowID;
    switch (event.type)
    {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
        return event.key.windowID;
    case SDL_EVENT_TEXT_EDITING:
        return event.edit.windowID;
    case SDL_EVENT_TEXT_INPUT:
        return event.text.windowID;
    case SDL_EVENT_MOUSE_MOTION:
        return event.motion.windowID;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        return event.button.windowID;
    case SDL_EVENT_MOUSE_WHEEL:
        return event.wheel.windowID;
    case SDL_EVENT_DROP_BEGIN:
    case SDL_EVENT_DROP_FILE:
    case SDL_EVENT_DROP_TEXT:
    case SDL_EVENT_DROP_COMPLETE:
    case SDL_EVENT_DROP_POSITION:
        return event.drop.windowID;
    default:
        return 0;
    }
}

bool WindowHiddenOrMinimised(SDL_Window* window)
{
    return (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
}
} // namespace

VeskApp::VeskApp(const CommandLineOptions& options)
    : m_CloseDialog(m_ConfigManager, kSettingsFile, m_Commands),
      m_TrayIcon([this] { OnTrayExit(); }),
      m_DeleteFlowModal(m_Commands),
      m_ExportFlowModal(m_Commands),
      m_SaveChangesModal(
          m_Commands, [this] { return m_CurrentFlow ? &m_CurrentFlow->name : nullptr; }, [this] { return SaveFlow(); }),
      m_SaveFlowAsDialog(
          m_PathManager, [this] { return m_CurrentFlow ? &m_CurrentFlowId : nullptr; },
          [this](const std::string& id, const std::string& name) { return SaveFlowAs(id, name); }),
      m_CommunityDialog(m_WebLinks),
      m_FlowSettingsDialog([this](const std::string& name, int32_t logLevel) { ApplyFlowSettings(name, logLevel); }),
      m_ApplicationSettingsWindow(m_ConfigManager, kSettingsFile, m_MCPServer, m_TrayIcon, m_FirstTimeSetupDialog,
                                  {[this] { m_Commands.Post(CommandId::ExportBaseLanguage, CommandSource::Dialog); },
                                   [this](bool disabled) { m_PluginManager.SetCapability("filesystem", disabled); }}),
      m_ImportFlowDialog({[this] { m_Commands.Post(CommandId::BrowseImportFile, CommandSource::Dialog); },
                          [this](const std::string& path, const std::string& name, const std::string& id) {
                              return ImportFlow(path, name, id);
                          }}),
      m_CommandLineOptions(options)
{
    for (Dialog* dialog : std::initializer_list<Dialog*>{
             &m_FirstTimeSetupDialog, &m_FlowSelectionModal, &m_SaveChangesModal, &m_DeleteFlowModal, &m_ExportFlowModal, &m_SaveFlowAsDialog, &m_AboutDialog,
             &m_CommunityDialog, &m_CloseDialog, &m_FlowSettingsDialog, &m_EnvSettingsDialog,
             &m_ApplicationSettingsWindow, &m_MCPInfoDialog, &m_MCPSettingsDialog, &m_PluginSettingsDialog,
             &m_ImportFlowDialog, &m_OpenAISettingsDialog,
             &m_OpenAIConversationWindow.GetExportDialog()})
        m_Dialogs.Register(*dialog);
    RegisterCommands();

    m_NodeRegistry.Initialize(BuiltinNodeTable());
    m_FlowExecutor.SetScriptExecutor(std::make_unique<LuauScriptExecutor>());
    m_FlowExecutor.Initialize(&m_NodeRegistry, &m_ConfigManager);
    m_CronScheduler.SetRunHost(&m_RunHost);
    m_OpenAISettingsDialog.SetConfigManager(&m_ConfigManager);
    LocalizationManager::RegisterEmbeddedLanguages();
    CopyConfigToSetupDialog();
    InitializeLocalization("");
}

VeskApp::~VeskApp()
{
    // Services stop their threads as they are destroyed; a run on one of them must not wait on a
    // script that never returns.
    m_FlowExecutor.StopAllRuns();
    {
        std::lock_guard<std::mutex> lock(m_SignalMutex);
        m_RunsReachable = false;
    }
    // Threads that run flows end before the open flow and the executor go (also when the
    // application never started); plugin libraries are released only once no run can reach them.
    m_PluginEventScheduler.Shutdown();
    m_MCPServer.Stop();
    // Joins the assistant's worker (a request waiting for the API is cancelled) and saves every
    // conversation.
    m_OpenAIManager.Shutdown();
    m_CronScheduler.StopAll();
    m_PluginManager.Shutdown();
    // The tray belongs to SDL, which the base class shuts down after the members are gone.
    m_TrayIcon.Destroy();
}

void VeskApp::OnStart()
{
    // After SDL's own handlers, which the watchdog chains to. A signal first asks every run to
    // stop, wherever the frame loop is, so that the services can then be joined.
    m_ShutdownWatchdog.Start(
        [this]() {
            std::lock_guard<std::mutex> lock(m_SignalMutex);
            if (m_RunsReachable)
                m_FlowExecutor.StopAllRuns();
        },
        kShutdownGrace);
    m_FirstTimeSetupDialog.m_Window = m_Window;
    m_OpenAIConversationWindow.SetWindow(m_Window);
    m_TrayIcon.SetWindow(m_Window);
    Logger::Instance().Info("VESK Interface application starting");

    if (ConfigManager::ConfigFileExists(kSettingsFile))
    {
        m_ConfigManager.Load(kSettingsFile);
        ApplyCommandLineOverrides();
        CopyConfigToSetupDialog();
        InitializeLocalization("");
        InitializeFromConfig();
        ShowFlowSelection();
    }
    else
    {
        Logger::Instance().Warn("Configuration missing - showing setup dialog");
        ApplyCommandLineOverrides();
        CopyConfigToSetupDialog();
        InitializeLocalization("");
        m_ShowFirstTimeSetup = true;
        m_FirstTimeSetupDialog.Open();
    }

    SetFaviconWindowIcon(m_Window);
    if (m_ConfigManager.m_MinimizeToTaskbar)
        m_TrayIcon.Create();
    m_NodeEditorView.InitializeTheme();
    m_NodeEditorView.SetNodeRegistry(&m_NodeRegistry);
    m_NodeEditorView.m_OnFlowModified = [this] { MarkFlowModified(); };
    m_NodeEditorView.m_OnNodeAdded = [this](int32_t nodeId, const std::string& type) { OnNodeAdded(nodeId, type); };
    m_NodeEditorView.m_Commands = &m_Commands;
    m_NodeMenu.m_Registry = &m_NodeRegistry;
    m_NodeMenu.m_Edit = [this](FlowEdits::Edit edit) { m_NodeEditorView.Edit(std::move(edit)); };
    m_NodeMenu.m_OnFlowModified = [this] { m_NodeEditorView.NotifyFlowModified(); };
    m_NodeMenu.m_NextCronRun = NextCronRun;
}

void VeskApp::InitializeFromConfig()
{
    ++m_InitializeFromConfigCount;
    Logger& logger = Logger::Instance();

    m_PathManager.Configure(m_ConfigManager.m_CacheDirectory, m_ConfigManager.m_FlowsDirectory);
    m_PathManager.EnsureDirectories();
    try
    {
        logger.Initialize(m_PathManager.m_CacheDirectory, m_ConfigManager.m_LogLevel,
                          m_ConfigManager.m_FlowLogMode != 0);
        SetCrashLogFile(logger.GetBaseLogPath());
    }
    catch (const std::exception& e)
    {
        logger.Error(std::string("Failed to open the log files: ") + e.what());
    }
    // Before anything here is read or saved: what saves killed last time left goes first.
    if (m_InitializeFromConfigCount == 1)
    {
        const std::string& plugins = m_ConfigManager.m_PluginsDirectory;
        RemoveLeftoverSavesAtStart(m_ConfigManager.m_ConfigFilePath, m_PathManager.GetRunPaths(),
                                   plugins.empty() ? ConfigManager::DefaultPluginsDirectory()
                                                   : ConfigManager::ResolvePath(plugins));
    }

    EnvironmentManager& flowEnvironment = m_FlowExecutor.GetFlowEnvironment();
    flowEnvironment.SetEnvAccess(m_ConfigManager.m_EnvAccess.load());
    try
    {
        flowEnvironment.LoadEnvironment(PathManager::GetExecutableDirectory(), "");
    }
    catch (const std::exception& e)
    {
        logger.Warn(std::string("Failed to load the flow environment: ") + e.what());
    }

    m_FlowListWindow.SetDirectory(m_PathManager.m_FlowsDirectory);
    m_NodeRegistry.LoadCustomNodes(m_PathManager.m_FlowsDirectory, "");

    InitializePlugins();
    InitializeMCPServer();
    m_AIPlatformManager.SetConfigManager(&m_ConfigManager);
    m_AIPlatformManager.RegisterPlatform("openai", "OpenAI", "OpenAI API integration");
    m_AIPlatformManager.SetActivePlatform("openai");
    InitializeOpenAI();
    // The settings dialog applies the saved settings to the assistant: the key, the organisation,
    // the model, then the enabled flag, which may start the worker.
    m_OpenAISettingsDialog.SetSecretStore(m_SecretStore.get());
    m_OpenAISettingsDialog.SetOpenAIManager(&m_OpenAIManager);
    m_OpenAIConversationWindow.SetOpenAIManager(&m_OpenAIManager);
    m_OpenAISettingsDialog.LoadSettings();

    InitializeLocalization(m_PathManager.m_FlowsDirectory);
}

void VeskApp::InitializeMCPServer()
{
    m_MCPServer.SetRunHost(&m_RunHost);
    if (m_ConfigManager.m_MCPPort < 1 || m_ConfigManager.m_MCPPort > 65535)
        m_ConfigManager.m_MCPPort = ConfigManager::kDefaultMcpPort;
    if (!m_ConfigManager.m_MCPServerEnabled || m_MCPServer.GetStatus() == MCPServerStatus::Running)
        return;
    if (const Status started = m_MCPServer.Start(m_ConfigManager.m_MCPPort); !started)
        Logger::Instance().Error("Failed to start MCP Server: " + started.Error());
}

void VeskApp::InitializeOpenAI()
{
    if (!m_SecretStore)
        m_SecretStore = OpenSecretStore(m_PathManager.m_CacheDirectory);
    // A key typed into vesk.ini by hand leaves the file as soon as the settings are read.
    MoveOpenAIKeyToSecretStore(ConfigManager::ResolvePath("vesk.ini"), *m_SecretStore);
    m_OpenAIManager.SetApiRoot(m_ConfigManager.m_OpenAIApiRoot);
    m_OpenAIManager.SetWorkflowCallbacks([this] { return &m_RunHost; }, [this] { return &m_NodeRegistry; });
    // Starts nothing yet: the settings that enable the assistant are applied after this. A worker
    // already running (the settings read again) is left alone: a second start would replace it.
    if (m_OpenAIManager.GetStatus() == OpenAIStatus::Disabled)
        m_OpenAIManager.Initialize();
    Logger::Instance().Info("OpenAI Manager initialized");
}

void VeskApp::InitializePlugins()
{
    // Once: a later pass over the settings finds the plugins loaded.
    if (m_PluginManager.IsInitialized())
        return;
    const std::string& configured = m_ConfigManager.m_PluginsDirectory;
    const std::string pluginsDirectory =
        configured.empty() ? ConfigManager::DefaultPluginsDirectory() : ConfigManager::ResolvePath(configured);
    m_PluginManager.Initialize(pluginsDirectory, m_PathManager.m_CacheDirectory, m_PathManager.m_FlowsDirectory);
    m_PluginManager.SetCapability("filesystem", m_ConfigManager.m_DisableDirectorySandboxing.load());
    m_PluginManager.SetCapability("network", true);
    m_PluginManager.SetCapability("process", false);
    HostServicesImpl& host = m_PluginManager.GetHostServices();
    host.SetFlowEnvironment(&m_FlowExecutor.GetFlowEnvironment());
    host.SetAppEnvironment(&m_AppEnvironment);
    host.SetAppSettings(&m_ConfigManager);
    m_PluginManager.ScanAndLoadPlugins();
    m_PluginManager.RegisterPluginNodes(&m_NodeRegistry);
    m_PluginEventScheduler.Initialize(&m_RunHost, &m_NodeRegistry);
    // A menu with a "Settings" entry for each plugin that offers a settings schema.
    m_MenuBar.m_PluginMenus.clear();
    for (const std::string& key : m_PluginManager.GetLoadedPluginNames())
    {
        LoadedPlugin* plugin = m_PluginManager.FindPlugin(key);
        if (!plugin || !plugin->api)
            continue;
        if (!m_PluginManager.GetPluginSettingsSchema(key))
        {
            Logger::Instance().Debug("MenuBar: plugin '" + key + "' has no settings schema; skipping menu");
            continue;
        }
        m_MenuBar.m_PluginMenus.push_back({key, plugin->name.empty() ? key : plugin->name});
    }
}

void VeskApp::SetCurrentFlow(std::shared_ptr<Flow> flow, std::string flowId)
{
    if (m_CurrentFlow)
    {
        m_CronScheduler.UnregisterAllForFlow(m_CurrentFlow.get());
        m_PluginEventScheduler.UnregisterFlow(m_CurrentFlow.get());
    }
    // Unbound first, the view never mistakes a new flow that happens to take the old one's
    // address for the old one, and keeps none of its positions.
    m_NodeEditorView.SetFlow(nullptr);
    // Saves still queued for the old flow went with the view's edits.
    m_QueuedSaves = 0;
    m_AfterSave.reset();
    m_SaveError.clear();
    m_CurrentFlow.swap(flow);
    m_RunHost.SetOpenFlow(m_CurrentFlow);
    m_CurrentFlowId = m_CurrentFlow ? std::move(flowId) : std::string();
    // The palette offers the node types of the open flow's own nodes directory, and no other flow's.
    if (m_FlowNodesId != m_CurrentFlowId)
    {
        m_NodeRegistry.SetFlowNodes(m_PathManager.m_FlowsDirectory, m_CurrentFlowId);
        m_FlowNodesId = m_CurrentFlowId;
    }
    m_NodeEditorView.SetFlow(m_CurrentFlow.get());
    if (m_CurrentFlow)
    {
        m_CronScheduler.RegisterFlowEvents(m_CurrentFlow);
        for (const FlowNode& node : m_CurrentFlow->nodes)
            if (m_PluginEventScheduler.IsPluginEventNode(node.type))
                m_PluginEventScheduler.RegisterEventNode(m_CurrentFlow, node.id, node.type);
        m_PluginEventScheduler.StartListening(m_CurrentFlow.get());
        // Plugins hear of flows opened from the flows directory (their id is the directory name).
        if (!m_CurrentFlow->directory.empty())
            m_PluginManager.NotifyFlowLoaded(std::filesystem::path(m_CurrentFlow->directory).filename().string());
    }
    // The flow that was open is let go here, after its schedules stopped; a tool call that is
    // running it keeps it until the run ends.
}

void VeskApp::InitializeLocalization(const std::string& extraDirectory)
{
    LocalizationManager& localization = LocalizationManager::Instance();
    localization.Initialize(PathManager::GetExecutableDirectory(), ResolveFlowsDirectory(extraDirectory));

    std::string code = localization.GetDefaultLanguage();
    const std::string& configured = m_ConfigManager.m_Language;
    if (!configured.empty())
    {
        for (const LanguageInfo& language : localization.GetLanguages())
        {
            if (language.code == configured)
            {
                code = configured;
                break;
            }
        }
    }
    localization.SetLanguage(code);
    m_FirstTimeSetupDialog.SetLanguage(code);
}

// Before the settings are applied, the extra catalogues are searched under the configured flows
// directory, a relative one beside the executable as the path manager will resolve it.
std::string VeskApp::ResolveFlowsDirectory(const std::string& directory) const
{
    if (!directory.empty())
        return directory;
    const std::string flows = m_ConfigManager.m_FlowsDirectory.empty() ? "flows" : m_ConfigManager.m_FlowsDirectory;
    return std::filesystem::path(PathManager::ResolveFromExecutableDirectory(flows)).lexically_normal().string();
}

void VeskApp::ApplyCommandLineOverrides()
{
    if (m_CommandLineOptions.logLevel)
    {
        m_ConfigManager.OverrideLogLevel(*m_CommandLineOptions.logLevel);
        Logger::Instance().Info("Log level overridden via CLI");
    }
    if (m_CommandLineOptions.flowLogEnabled)
    {
        m_ConfigManager.OverrideFlowLogMode(*m_CommandLineOptions.flowLogEnabled ? 1 : 0);
        Logger::Instance().Info("Flow log mode overridden via CLI");
    }
}

void VeskApp::CopyConfigToSetupDialog()
{
    FirstTimeSetupDialog& dialog = m_FirstTimeSetupDialog;
    dialog.SetCacheDirectory(m_ConfigManager.m_CacheDirectory);
    dialog.SetFlowsDirectory(m_ConfigManager.m_FlowsDirectory);
    dialog.SetLanguage(m_ConfigManager.m_Language);
    dialog.SetLogLevel(m_ConfigManager.m_LogLevel);
    dialog.SetFlowLogMode(m_ConfigManager.m_FlowLogMode);
    dialog.SetEnvAccess(m_ConfigManager.m_EnvAccess.load());
    dialog.SetDisableDirectorySandboxing(m_ConfigManager.m_DisableDirectorySandboxing.load());
    dialog.SetMinimizeToTaskbar(m_ConfigManager.m_MinimizeToTaskbar);
    dialog.SetMinimizeOnClose(m_ConfigManager.m_MinimizeOnClose);
    dialog.SetDoNotAskOnClose(m_ConfigManager.m_DoNotAskOnClose);
    dialog.SetEnableMcpServer(m_ConfigManager.m_MCPServerEnabled);
    dialog.SetMcpPort(m_ConfigManager.m_MCPPort);
    dialog.SetPluginsDirectory(m_ConfigManager.m_PluginsDirectory);
}

void VeskApp::ShowFlowSelection()
{
    m_ShowFlowSelection = true;
    m_FlowSelectionModal.Open();
    m_FlowListWindow.Reset();
    Logger::Instance().Debug("Flow selection menu requested");
}

// Called every frame; the window hears only of a change. A changed flow is marked with "*".
void VeskApp::UpdateWindowTitle()
{
    if (!m_Window)
        return;
    std::string title = "VESK Interface";
    if (m_CurrentFlow && !m_CurrentFlow->name.empty())
        title += " - " + m_CurrentFlow->name + (m_FlowModified ? "*" : "");
    if (title == m_WindowTitle)
        return;
    m_WindowTitle = title;
    SDL_SetWindowTitle(m_Window, title.c_str());
}

void VeskApp::OnShutdown()
{
    // Runs end before the services that started them are joined: MCP and cron wait for theirs.
    m_FlowExecutor.StopAllRuns();
    // The plugin event scheduler first. The plugins go once the threads that run flows have stopped,
    // so no run reaches a released library.
    m_PluginEventScheduler.Shutdown();
    m_MCPServer.Stop();
    // A save asked for while a run held the open flow is written once that run, asked to stop
    // above, lets go of it.
    if (m_QueuedSaves > 0)
        m_NodeEditorView.FlushEdits();
    // The chat tabs keep what was typed last.
    m_OpenAIConversationWindow.SaveTabState();
    // Joins the assistant's worker (a request waiting for the API is cancelled) and saves every
    // conversation.
    m_OpenAIManager.Shutdown();
    m_CronScheduler.StopAll();
    m_PluginManager.Shutdown();
    m_TrayIcon.Destroy();
    Logger::Instance().Shutdown();
    SetCrashLogFile("");
}

void VeskApp::OnUpdate(float deltaSeconds)
{
    m_PluginManager.Tick(deltaSeconds);
    TakeFileDialogAnswers();
    // Edits, saves and exports that waited for a run, whether or not the canvas is drawn.
    m_NodeEditorView.ApplyPendingEdits();

    if (m_ShowFirstTimeSetup)
    {
        RenderDialogs();
        if (m_FirstTimeSetupDialog.TakeSaved())
            CompleteSetup();
        m_WindowErrors.Render();
        return;
    }

    if (m_ShowFlowSelection)
    {
        // Flow selection always shows its modal, also when it was ended while the setup ran.
        if (!m_FlowSelectionModal.IsShown())
            m_FlowSelectionModal.Open();
        RenderDialogs();
        // Closed by an open or a create from its list, or dismissed: flow selection ends, whether
        // or not the open works.
        if (!m_FlowSelectionModal.IsShown())
            m_ShowFlowSelection = false;
        RunCommands();
        m_WindowErrors.Render();
        return;
    }

    m_MenuBar.m_CurrentFlowName = m_CurrentFlow ? m_CurrentFlow->name : std::string();
    m_MenuBar.m_Status = m_QueuedSaves > 0 ? Tr("Will be saved when the run ends") : m_SaveError;
    m_MenuBar.m_HasAIPlatformManager = true;
    m_MenuBar.m_AIPlatforms.clear();
    for (const std::string& name : m_AIPlatformManager.GetAvailablePlatforms())
        m_MenuBar.m_AIPlatforms.push_back({name, m_AIPlatformManager.GetPlatformInfo(name).displayName});
    m_MenuBar.m_ActiveAIPlatform = m_AIPlatformManager.GetActivePlatform();
    m_WindowErrors.RenderGuarded("MenuBar", [&] { m_MenuBar.Render(m_CommandTable, m_Commands); });
    RunCommands();
    RenderDialogs();
    RunCommands();
    if (m_ShowFlowManager)
    {
        m_WindowErrors.RenderGuarded("FlowManager", [&] { RenderFlowManager(); });
    }
    else if (m_ShowEditor)
    {
        m_NodeEditorView.m_ButtonRunInProgress = m_RunHost.StartedRunsInProgress() > 0;
        m_WindowErrors.RenderGuarded("EditorTabs", [&] {
            m_Layout.Render(m_CurrentFlow.get(), m_NodeEditorView, m_NodeMenu, m_LogPanel, [&] {
                m_WindowErrors.RenderGuarded("OpenAIConversationWindow", [&] { m_OpenAIConversationWindow.Render(); });
            });
        });
    }
    RunCommands();
    UpdateWindowTitle();
    m_WindowErrors.Render();
}

void VeskApp::RenderDialogs()
{
    m_Dialogs.Render(
        [this](const char* name, const std::function<void()>& draw) { m_WindowErrors.RenderGuarded(name, draw); });
}

void VeskApp::CompleteSetup()
{
    const FirstTimeSetupDialog& dialog = m_FirstTimeSetupDialog;
    m_ConfigManager.m_CacheDirectory = dialog.m_CacheDirectory;
    m_ConfigManager.m_FlowsDirectory = dialog.m_FlowsDirectory;
    m_ConfigManager.m_Language = dialog.m_Language;
    m_ConfigManager.SetLogLevel(dialog.m_LogLevel);
    m_ConfigManager.SetFlowLogMode(dialog.m_FlowLogMode != 0 ? 1 : 0);
    m_ConfigManager.m_EnvAccess = dialog.m_EnvAccess;
    m_ConfigManager.m_DisableDirectorySandboxing = dialog.m_DisableDirectorySandboxing;
    m_ConfigManager.m_MinimizeToTaskbar = dialog.m_MinimizeToTaskbar;
    m_ConfigManager.m_MinimizeOnClose = dialog.m_MinimizeOnClose;
    m_ConfigManager.m_DoNotAskOnClose = dialog.m_DoNotAskOnClose;
    m_ConfigManager.m_MCPServerEnabled = dialog.m_EnableMcpServer;
    m_ConfigManager.m_MCPPort = dialog.m_McpPort;
    m_ConfigManager.m_PluginsDirectory = dialog.m_PluginsDirectory;
    try
    {
        m_ConfigManager.Save(kSettingsFile);
    }
    catch (const std::exception& e)
    {
        // The setup still completes for this run.
        Logger::Instance().Error(std::string("Failed to save config to vesk.ini: ") + e.what());
    }
    Logger::Instance().Info("Setup completed (cache=" + m_ConfigManager.m_CacheDirectory +
                            ", flows=" + m_ConfigManager.m_FlowsDirectory + ")");
    ApplyCommandLineOverrides();
    InitializeFromConfig();
    ShowFlowSelection();
    m_ShowFirstTimeSetup = false;
}

void VeskApp::ProcessEvents()
{
    Logger& logger = Logger::Instance();
    const SDL_WindowID mainId = m_Window ? SDL_GetWindowID(m_Window) : 0;
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        const SDL_WindowID eventWindow = EventWindowId(event);
        const bool ofMainWindow = m_Window && eventWindow == mainId;
        // Events of other windows never reach the user interface.
        if (event.type == SDL_EVENT_QUIT || !m_Window || eventWindow == 0 || ofMainWindow)
            ImGui_ImplSDL3_ProcessEvent(&event);

        if (event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED)
        {
            if (ofMainWindow && CanClose())
                m_ShouldQuit = true;
        }
        else if (event.type == SDL_EVENT_QUIT)
        {
            // Only a signal or the session's end sends it (the frame keeps SDL from adding one to
            // a close request): nobody is there to answer a confirmation.
            logger.Info("Quit requested from outside the application");
            m_ShouldQuit = true;
        }
        else if (event.type == SDL_EVENT_WINDOW_MINIMIZED && ofMainWindow)
        {
            m_TrayIcon.OnWindowMinimized(m_ConfigManager.m_MinimizeToTaskbar);
        }
        else if (event.type == SDL_EVENT_WINDOW_RESTORED && ofMainWindow)
        {
            m_TrayIcon.OnWindowRestored();
        }
    }
    m_TrayIcon.Update();
}

// The tray's Exit ends the program without the close confirmation, but not a changed flow's edits.
void VeskApp::OnTrayExit()
{
    Command quit;
    quit.id = CommandId::Quit;
    if (ConfirmDropFlow(quit, "exit"))
        m_ShouldQuit = true;
    else
        ShowWindowForQuestion();
}

void VeskApp::ShowWindowForQuestion()
{
    if (m_TrayIcon.Get())
    {
        m_TrayIcon.Restore();
    }
    else if (m_Window)
    {
        SDL_ShowWindow(m_Window);
        SDL_RestoreWindow(m_Window);
    }
}

bool VeskApp::CanClose()
{
    // The setup modal offers no other way out, and the confirmation is not drawn during setup.
    if (m_ShowFirstTimeSetup)
        return true;
    Command quit;
    quit.id = CommandId::Quit;
    if (!m_ConfigManager.m_MinimizeOnClose)
    {
        // Answering the save-changes question is the confirmation: its answer ends the program.
        if (!ConfirmDropFlow(quit, "exit"))
            return false;
        if (m_ShowFlowSelection || m_ConfigManager.m_DoNotAskOnClose)
            return true;
        m_CloseDialog.Open();
        return false;
    }
    if (!m_Window)
        return false;
    if (WindowHiddenOrMinimised(m_Window))
    {
        if (ConfirmDropFlow(quit, "exit"))
            return true;
        ShowWindowForQuestion();
        return false;
    }
    SDL_MinimizeWindow(m_Window);
    return false;
}
