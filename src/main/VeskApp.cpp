#include "main/VeskApp.h"

#include "app/CrashHandler.h"
#include "app/IconImage.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "nodes/BuiltinNodes.h"
#include "scripting/LuauScriptExecutor.h"
#include "ui/TextBuffer.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace
{
constexpr const char* kSettingsFile = "vesk.ini";
constexpr float kSplitterThickness = 6.0f;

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

// A splitter is a window of its own filling the gap between two panels. Top-level windows are
// never smaller than the style's minimum window size (32 pixels by default), so that minimum is
// lifted for it: a wider strip would lie over the panels and take their clicks. It also stays
// behind the panels when clicked.
void RenderSplitter(const char* id, const ImVec2& position, const ImVec2& size, ImGuiAxis axis, float* size1,
                    float* size2, float minSize1, float minSize2)
{
    ImGui::SetNextWindowPos(position);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const bool open = ImGui::Begin(id, nullptr,
                                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(3);
    if (open)
    {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        ImGui::SplitterBehavior(window->Rect(), window->GetID(id), axis, size1, size2, minSize1, minSize2, 2.0f);
    }
    ImGui::End();
}

bool WindowHiddenOrMinimised(SDL_Window* window)
{
    return (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
}
} // namespace

VeskApp::VeskApp(const CommandLineOptions& options)
    : m_CommandLineOptions(options)
{
    m_NodeRegistry.Initialize(BuiltinNodeTable());
    m_FlowExecutor.SetScriptExecutor(std::make_unique<LuauScriptExecutor>());
    m_FlowExecutor.Initialize(&m_NodeRegistry, &m_ConfigManager);
    m_CronScheduler.SetContext(&m_FlowExecutor, &m_PathManager, &m_NodeRegistry);
    LocalizationManager::RegisterEmbeddedLanguages();
    CopyConfigToSetupDialog();
    InitializeLocalization("");
}

VeskApp::~VeskApp()
{
    // Services stop their threads as they are destroyed; a run on one of them must not wait on a
    // script that never returns.
    m_FlowExecutor.StopAllRuns();
    // Threads that run flows end before the open flow and the executor go (also when the
    // application never started).
    m_MCPServer.Stop();
    m_CronScheduler.StopAll();
    // The tray belongs to SDL, which the base class shuts down after the members are gone.
    DestroyTrayIcon();
}

void VeskApp::OnStart()
{
    m_FirstTimeSetupDialog.m_Window = m_Window;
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
    }

    SetWindowIcon();
    if (m_ConfigManager.m_MinimizeToTaskbar)
        CreateTrayIcon();
    // The node editor view gets its theme, the registry and the three editor callbacks here
    // (MarkFlowModified, the button trigger and node creation), and the node menu the registry.
}

void VeskApp::InitializeFromConfig()
{
    ++m_InitializeFromConfigCount;
    Logger& logger = Logger::Instance();

    m_PathManager.Configure(m_ConfigManager.m_CacheDirectory, m_ConfigManager.m_FlowsDirectory);
    m_PathManager.EnsureDirectories();
    try
    {
        logger.Initialize(m_PathManager.m_CacheDirectory, m_ConfigManager.m_LogLevel, m_ConfigManager.m_FlowLogMode != 0);
        SetCrashLogFile(logger.GetBaseLogPath());
    }
    catch (const std::exception& e)
    {
        logger.Error(std::string("Failed to open the log files: ") + e.what());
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

    // The flow list takes the flows directory here.
    m_NodeRegistry.LoadCustomNodes(m_PathManager.m_FlowsDirectory, "");

    // The plugins join here.
    InitializeMCPServer();
    // Then, as their subsystems join: the MCP dialogs, the "openai" AI platform, the assistant and
    // its settings dialog, and the menu bar's platform manager.

    InitializeLocalization(m_PathManager.m_FlowsDirectory);
}

void VeskApp::InitializeMCPServer()
{
    m_MCPServer.SetCallbacks([this] { return GetOpenFlow(); }, [this] { return &m_FlowExecutor; },
                             [this] { return &m_PathManager; }, [this] { return &m_NodeRegistry; },
                             [this] { return m_PathManager.m_FlowsDirectory; });
    if (m_ConfigManager.m_MCPPort < 1 || m_ConfigManager.m_MCPPort > 65535)
        m_ConfigManager.m_MCPPort = ConfigManager::kDefaultMcpPort;
    if (!m_ConfigManager.m_MCPServerEnabled || m_MCPServer.GetStatus() == MCPServerStatus::Running)
        return;
    if (!m_MCPServer.Start(m_ConfigManager.m_MCPPort))
        Logger::Instance().Error("Failed to start MCP Server: " + m_MCPServer.GetLastError());
}

std::shared_ptr<Flow> VeskApp::GetOpenFlow() const
{
    std::lock_guard<std::mutex> lock(m_CurrentFlowMutex);
    return m_CurrentFlow;
}

void VeskApp::SetCurrentFlow(std::shared_ptr<Flow> flow)
{
    if (m_CurrentFlow)
        m_CronScheduler.UnregisterAllForFlow(m_CurrentFlow.get());
    {
        std::lock_guard<std::mutex> lock(m_CurrentFlowMutex);
        m_CurrentFlow.swap(flow);
    }
    if (m_CurrentFlow)
        m_CronScheduler.RegisterFlowEvents(m_CurrentFlow);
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
        m_ConfigManager.m_LogLevel = *m_CommandLineOptions.logLevel;
        Logger::Instance().Info("Log level overridden via CLI");
    }
    if (m_CommandLineOptions.flowLogEnabled)
    {
        m_ConfigManager.m_FlowLogMode = *m_CommandLineOptions.flowLogEnabled ? 1 : 0;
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
    m_OpenFlowSelectionPopup = true;
    // The flow list is reset here once it joins.
    Logger::Instance().Debug("Flow selection menu requested");
}

void VeskApp::UpdateWindowTitle()
{
    if (!m_Window)
        return;
    std::string title = "VESK Interface";
    if (m_CurrentFlow && !m_CurrentFlow->name.empty())
        title += " - " + m_CurrentFlow->name;
    SDL_SetWindowTitle(m_Window, title.c_str());
}

void VeskApp::OnShutdown()
{
    // The plugin event scheduler and the plugins, then the chat tabs and the assistant, shut down
    // here first, as they join.
    m_MCPServer.Stop();
    m_CronScheduler.StopAll();
    DestroyTrayIcon();
    Logger::Instance().Shutdown();
    SetCrashLogFile("");
}

void VeskApp::OnUpdate(float deltaSeconds)
{
    // The dialog hand-over slot and the plugins' per-frame tick run here, in every mode.
    (void)deltaSeconds;

    if (m_ShowFirstTimeSetup)
    {
        bool saved = false;
        RenderGuarded("FirstTimeSetupDialog", [&] { saved = m_FirstTimeSetupDialog.Render(); });
        if (saved)
            CompleteSetup();
        RenderWindowErrors();
        return;
    }

    if (m_ShowFlowSelection)
    {
        // The Select Flow modal and the delete confirmation of the flow list are drawn here.
        RenderGuarded("CloseApplicationModal", [&] { RenderCloseApplicationModal(); });
        RenderWindowErrors();
        return;
    }

    // The save-changes, delete and Save Flow As modals are drawn here first.
    m_MenuBar.m_CurrentFlowName = m_CurrentFlow ? m_CurrentFlow->name : std::string();
    RenderGuarded("MenuBar", [&] { m_MenuBar.Render(); });
    HandleMenuRequests();
    m_MenuBar.ClearRequests();
    // The application settings window is drawn here.
    RenderGuarded("CloseApplicationModal", [&] { RenderCloseApplicationModal(); });
    // The plugin settings, MCP, environment and assistant dialogs are drawn here.
    if (m_ShowFlowManager)
    {
        // The Flow Manager is drawn here.
    }
    else if (m_ShowEditor)
    {
        RenderGuarded("EditorTabs", [&] { RenderEditorTabs(); });
    }
    RenderWindowErrors();
}

void VeskApp::CompleteSetup()
{
    const FirstTimeSetupDialog& dialog = m_FirstTimeSetupDialog;
    m_ConfigManager.m_CacheDirectory = dialog.m_CacheDirectory;
    m_ConfigManager.m_FlowsDirectory = dialog.m_FlowsDirectory;
    m_ConfigManager.m_Language = dialog.m_Language;
    m_ConfigManager.m_LogLevel = dialog.m_LogLevel;
    m_ConfigManager.m_FlowLogMode = dialog.m_FlowLogMode != 0 ? 1 : 0;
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

void VeskApp::HandleMenuRequests()
{
    MenuBar& bar = m_MenuBar;
    Logger& logger = Logger::Instance();
    if (bar.m_RequestExit)
    {
        logger.Info("Exit requested from menu");
        if (CanClose())
            m_ShouldQuit = true;
    }
    // The flow commands behind New, Save, Exit Flow and Export, the import dialog, the flow and
    // application settings and the MCP, environment, assistant and plugin dialogs answer their
    // requests here as they join; each request is logged now.
    if (bar.m_RequestNewFlow)
        logger.Info("New flow requested from menu");
    if (bar.m_RequestOpenFlow)
    {
        logger.Info("Open flow requested from menu");
        m_ShowFlowManager = true;
        m_ShowEditor = false;
    }
    if (bar.m_RequestSaveFlow)
        logger.Info("Save flow requested from menu");
    if (bar.m_RequestSaveFlowAs)
    {
        logger.Info("Save flow as requested from menu");
        m_ShowSaveFlowAsDialog = true;
        const std::string name = m_CurrentFlow ? m_CurrentFlow->name : std::string();
        CopyToBuffer(m_SaveFlowAsName, name);
        CopyToBuffer(m_SaveFlowAsId, name);
    }
    if (bar.m_RequestExitFlow)
        logger.Info("Exit flow requested from menu");
    if (bar.m_RequestExportFlow)
        logger.Info("Export flow requested from menu");
    if (bar.m_RequestImportFlow)
    {
        logger.Info("Import flow requested from menu");
        logger.Info("RequestImportFlow called - opening import dialog");
    }
    if (bar.m_RequestFlowSettings)
        logger.Info("Flow settings requested from menu");
    if (bar.m_RequestApplicationSettings)
        logger.Info("Application settings requested from menu");
}

void VeskApp::RenderEditorTabs()
{
    const ImGuiIO& io = ImGui::GetIO();
    const float menuHeight = ImGui::GetFrameHeight();
    const float width = io.DisplaySize.x;
    const float available = io.DisplaySize.y - menuHeight;
    if (m_NodeMenuWidth <= 0.0f)
        m_NodeMenuWidth = 0.3f * width;
    if (m_EditorHeight <= 0.0f)
        m_EditorHeight = 0.75f * available;
    if (m_LogHeight <= 0.0f)
        m_LogHeight = available - m_EditorHeight - kSplitterThickness;
    float rightWidth = width - m_NodeMenuWidth - kSplitterThickness;

    // The node menu is drawn here at (0, menu height) with m_NodeMenuWidth, given the open flow and
    // the view's selected node.

    RenderSplitter("##SplitterH", ImVec2(m_NodeMenuWidth, menuHeight), ImVec2(kSplitterThickness, available),
                   ImGuiAxis_X, &m_NodeMenuWidth, &rightWidth, 150.0f, 200.0f);

    const float rightX = m_NodeMenuWidth + kSplitterThickness;
    ImGui::SetNextWindowPos(ImVec2(rightX, menuHeight));
    ImGui::SetNextWindowSize(ImVec2(rightWidth, m_EditorHeight));
    if (ImGui::Begin("Node Editor", nullptr,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                         ImGuiWindowFlags_NoCollapse))
    {
        bool chatSelected = false;
        if (ImGui::BeginTabBar("EditorTabs"))
        {
            if (ImGui::BeginTabItem("Node Editor"))
            {
                m_ActiveEditorTab = 0;
                static int tabActiveCount = 0;
                if (++tabActiveCount % 30 == 0)
                {
                    const ImVec2 size = ImGui::GetWindowSize();
                    const ImVec2 avail = ImGui::GetContentRegionAvail();
                    char line[256];
                    std::snprintf(line, sizeof(line),
                                  "Node Editor Tab ACTIVE - WindowSize: (%f, %f), ContentRegionAvail: (%f, %f), "
                                  "tabActiveCount=%d, hasFlow=%s",
                                  size.x, size.y, avail.x, avail.y, tabActiveCount, m_CurrentFlow ? "true" : "false");
                    Logger::Instance().Debug(line);
                }
                // With an open flow the node editor view draws the canvas here, with the drop target
                // for node types dragged from the node menu.
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("AI Chat"))
            {
                chatSelected = true;
                m_ActiveEditorTab = 1;
                if (!m_ChatTabSelectedLastFrame)
                    Logger::Instance().Info("main - AI Chat tab activated/selected");
                // The assistant's conversation window is drawn here.
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        if (m_ChatTabSelectedLastFrame && !chatSelected)
        {
            Logger::Instance().Debug("main - AI Chat tab closing or switching away");
            m_ActiveEditorTab = 0;
        }
        m_ChatTabSelectedLastFrame = chatSelected;
    }
    ImGui::End();

    RenderSplitter("##SplitterV", ImVec2(rightX, menuHeight + m_EditorHeight), ImVec2(rightWidth, kSplitterThickness),
                   ImGuiAxis_Y, &m_EditorHeight, &m_LogHeight, 100.0f, 80.0f);

    RenderLogWindow(rightX, menuHeight + m_EditorHeight + kSplitterThickness, rightWidth, m_LogHeight);
}

void VeskApp::RenderLogWindow(float x, float y, float width, float height)
{
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    if (ImGui::Begin("Log", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse))
    {
        ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 60.0f - ImGui::GetStyle().WindowPadding.x);
        if (ImGui::Button("Clear", ImVec2(60, 0)))
            Logger::Instance().ClearBuffer();
        const std::string text = Logger::Instance().GetBuffer();

        ImGui::BeginChild("##LogContent", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());

        // Follow the end of the text until the user scrolls away; coming back near the end resumes.
        float scrollY = ImGui::GetScrollY();
        const float maxY = ImGui::GetScrollMaxY();
        bool skipFollow = false;
        if (m_ScrollLogToBottom && maxY > 0.0f)
        {
            ImGui::SetScrollHereY(1.0f);
            scrollY = maxY;
            m_LogLastScrollY = maxY;
            m_LogFollow = true;
            m_ScrollLogToBottom = false;
        }
        else if (m_LogLastScrollY < 0.0f && maxY > 0.0f)
        {
            m_LogLastScrollY = scrollY;
            m_LogFollow = true;
        }
        if (maxY > 0.0f && m_LogLastScrollY >= 0.0f && std::fabs(scrollY - m_LogLastScrollY) > 1.0f)
        {
            m_LogFollow = scrollY >= maxY - 5.0f;
            skipFollow = !m_LogFollow;
        }
        if (!skipFollow && m_LogFollow && maxY > 0.0f)
        {
            if (scrollY >= maxY - 5.0f || m_LogLastScrollY < 0.0f)
            {
                ImGui::SetScrollHereY(1.0f);
                scrollY = maxY;
            }
            else
            {
                m_LogFollow = false;
            }
        }
        m_LogLastScrollY = maxY > 0.0f ? scrollY : -1.0f;
        ImGui::EndChild();
    }
    ImGui::End();
}

void VeskApp::RenderGuarded(const char* window, const std::function<void()>& draw)
{
    ImGuiErrorRecoveryState state;
    ImGui::ErrorRecoveryStoreState(&state);
    std::string error;
    try
    {
        draw();
        return;
    }
    catch (const std::exception& e)
    {
        error = std::string("Exception in ") + window + ".Render(): " + e.what();
    }
    catch (...)
    {
        error = std::string("Unknown exception in ") + window + ".Render()";
    }
    Logger::Instance().Error("VeskApp: " + error);

    // Close whatever the window left open, quietly: the error is reported here instead.
    ImGuiIO& io = ImGui::GetIO();
    const bool assertOn = io.ConfigErrorRecoveryEnableAssert;
    const bool tooltipOn = io.ConfigErrorRecoveryEnableTooltip;
    const bool debugLogOn = io.ConfigErrorRecoveryEnableDebugLog;
    io.ConfigErrorRecoveryEnableAssert = false;
    io.ConfigErrorRecoveryEnableTooltip = false;
    io.ConfigErrorRecoveryEnableDebugLog = false;
    ImGui::ErrorRecoveryTryToRecoverState(&state);
    io.ConfigErrorRecoveryEnableAssert = assertOn;
    io.ConfigErrorRecoveryEnableTooltip = tooltipOn;
    io.ConfigErrorRecoveryEnableDebugLog = debugLogOn;

    if (m_WindowErrors.empty())
        m_FocusWindowErrors = true;
    if (m_WindowErrors.size() < 20)
        m_WindowErrors.push_back(error);
}

void VeskApp::RenderWindowErrors()
{
    if (m_WindowErrors.empty())
        return;
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 200), ImGuiCond_Appearing);
    // Focused once as it opens; focusing it every frame would close menus and end edits elsewhere.
    if (m_FocusWindowErrors)
    {
        ImGui::SetNextWindowFocus();
        m_FocusWindowErrors = false;
    }
    if (ImGui::Begin("Error##WindowErrors", nullptr, ImGuiWindowFlags_NoCollapse))
    {
        for (const std::string& error : m_WindowErrors)
            ImGui::TextWrapped("%s", error.c_str());
        ImGui::Separator();
        if (ImGui::Button(Tr("Close"), ImVec2(100, 0)))
            m_WindowErrors.clear();
    }
    ImGui::End();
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
            if (m_RestoringFromTray)
            {
                logger.Info("Ignoring minimize event during restore from tray");
                m_RestoringFromTray = false;
                continue;
            }
            logger.Info("Window minimize event received");
            if (!m_ConfigManager.m_MinimizeToTaskbar)
            {
                logger.Info("Minimize to taskbar setting is disabled, using normal minimize");
                continue;
            }
            if (!m_TrayIcon)
            {
                logger.Info("Tray icon does not exist, creating it before minimizing to tray");
                CreateTrayIcon();
                if (!m_TrayIcon)
                {
                    logger.Warn("Failed to create tray icon, cannot minimize to tray");
                    continue;
                }
            }
            if (SDL_GetWindowFlags(m_Window) & SDL_WINDOW_HIDDEN)
            {
                logger.Info("Window is already hidden, ignoring minimize event");
                continue;
            }
            SDL_GetWindowSize(m_Window, &m_SavedWindowWidth, &m_SavedWindowHeight);
            SDL_GetWindowPosition(m_Window, &m_SavedWindowX, &m_SavedWindowY);
            logger.Info("Stored window size: " + std::to_string(m_SavedWindowWidth) + "x" +
                        std::to_string(m_SavedWindowHeight) + ", position: " + std::to_string(m_SavedWindowX) + "," +
                        std::to_string(m_SavedWindowY));
            SDL_HideWindow(m_Window);
            logger.Info("Window minimized to tray");
        }
        else if (event.type == SDL_EVENT_WINDOW_RESTORED && ofMainWindow)
        {
            if (m_RestoringFromTray)
            {
                logger.Info("Window restored event received, clearing restore flag");
                m_RestoringFromTray = false;
            }
        }
    }
    if (m_TrayIcon)
    {
        // A tray entry's callback runs inside this call; the tray it belongs to is destroyed after.
        m_InTrayUpdate = true;
        SDL_UpdateTrays();
        m_InTrayUpdate = false;
        if (m_DestroyTrayAfterUpdate)
        {
            m_DestroyTrayAfterUpdate = false;
            DestroyTrayIcon();
        }
    }
}

bool VeskApp::CanClose()
{
    // The setup modal offers no other way out, and the confirmation is not drawn during setup.
    if (m_ShowFirstTimeSetup)
        return true;
    if (!m_ConfigManager.m_MinimizeOnClose)
    {
        if (m_ShowFlowSelection || m_ConfigManager.m_DoNotAskOnClose)
            return true;
        m_ShowCloseConfirm = true;
        return false;
    }
    if (!m_Window)
        return false;
    if (WindowHiddenOrMinimised(m_Window))
        return true;
    SDL_MinimizeWindow(m_Window);
    return false;
}

void VeskApp::RenderCloseApplicationModal()
{
    if (m_CloseConfirmRequestedLastFrame && !m_ShowCloseConfirm)
        m_ClosePopupOpened = false;
    m_CloseConfirmRequestedLastFrame = m_ShowCloseConfirm;
    if (!m_ShowCloseConfirm)
        return;

    const char* popupId = "Close Application";
    if (!m_ClosePopupOpened)
    {
        ImGui::OpenPopup(popupId);
        m_ClosePopupOpened = true;
    }
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(400, 150), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal(popupId, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove))
        return;
    ImGui::TextUnformatted(Tr("Do you wish to Close the Application?"));
    ImGui::Spacing();
    ImGui::Checkbox(Tr("Do not ask again"), &m_CloseDoNotAskAgain);
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 250.0f);
    if (ImGui::Button(Tr("Yes"), ImVec2(100, 0)))
    {
        if (m_CloseDoNotAskAgain)
        {
            m_ConfigManager.m_DoNotAskOnClose = true;
            try
            {
                m_ConfigManager.Save(kSettingsFile);
            }
            catch (const std::exception& e)
            {
                Logger::Instance().Error(std::string("Failed to save config to vesk.ini: ") + e.what());
            }
        }
        m_ShowCloseConfirm = false;
        ImGui::CloseCurrentPopup();
        m_ClosePopupOpened = false;
        m_ShouldQuit = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("Cancel"), ImVec2(100, 0)))
    {
        m_ShowCloseConfirm = false;
        m_CloseDoNotAskAgain = false;
        ImGui::CloseCurrentPopup();
        m_ClosePopupOpened = false;
    }
    ImGui::EndPopup();
}

void VeskApp::SetWindowIcon()
{
    Logger& logger = Logger::Instance();
    if (!m_Window)
    {
        logger.Error("Cannot set window icon: window is null");
        return;
    }
    SDL_Surface* icon = CreateFaviconSurface();
    if (!icon)
    {
        logger.Warn("Could not load favicon for window icon, using default");
        return;
    }
    logger.Info("Loaded favicon from embedded data for window icon");
    if (SDL_SetWindowIcon(m_Window, icon))
        logger.Info("Window icon set successfully");
    else
        logger.Error(std::string("Failed to set window icon: ") + SDL_GetError());
    // SDL keeps its own copy.
    SDL_DestroySurface(icon);
}

void VeskApp::CreateTrayIcon()
{
    Logger& logger = Logger::Instance();
    if (m_TrayIcon)
    {
        logger.Info("Tray icon already exists, skipping creation");
        return;
    }
    if (!m_Window)
    {
        logger.Error("Cannot create tray icon: window is null");
        return;
    }
    logger.Info("Creating tray icon...");
    SDL_Surface* icon = CreateFaviconSurface();
    if (icon)
        logger.Info("Loaded favicon from embedded data");
    m_TrayIcon = SDL_CreateTray(icon, "VESK Interface");
    if (icon)
        SDL_DestroySurface(icon);
    if (!m_TrayIcon)
    {
        logger.Error(std::string("Failed to create tray icon: ") + SDL_GetError());
        return;
    }
    m_TrayMenu = SDL_CreateTrayMenu(m_TrayIcon);
    if (!m_TrayMenu)
    {
        logger.Error(std::string("Failed to create tray menu: ") + SDL_GetError());
        SDL_DestroyTray(m_TrayIcon);
        m_TrayIcon = nullptr;
        return;
    }
    m_TrayRestoreEntry = SDL_InsertTrayEntryAt(m_TrayMenu, -1, "Restore", SDL_TRAYENTRY_BUTTON);
    if (m_TrayRestoreEntry)
        SDL_SetTrayEntryCallback(m_TrayRestoreEntry, &VeskApp::OnTrayRestore, this);
    m_TrayExitEntry = SDL_InsertTrayEntryAt(m_TrayMenu, -1, "Exit", SDL_TRAYENTRY_BUTTON);
    if (m_TrayExitEntry)
        SDL_SetTrayEntryCallback(m_TrayExitEntry, &VeskApp::OnTrayExit, this);
    logger.Info("Tray icon created successfully");
}

void VeskApp::DestroyTrayIcon()
{
    if (!m_TrayIcon)
        return;
    SDL_DestroyTray(m_TrayIcon);
    m_TrayIcon = nullptr;
    m_TrayMenu = nullptr;
    m_TrayRestoreEntry = nullptr;
    m_TrayExitEntry = nullptr;
    Logger::Instance().Info("Tray icon destroyed");
}

void VeskApp::OnTrayRestore(void* userdata, SDL_TrayEntry* /*entry*/)
{
    auto* app = static_cast<VeskApp*>(userdata);
    if (!app || !app->m_Window)
        return;
    app->m_RestoringFromTray = true;
    const SDL_WindowFlags flags = SDL_GetWindowFlags(app->m_Window);
    if (app->m_SavedWindowWidth > 0 && app->m_SavedWindowHeight > 0)
    {
        SDL_SetWindowSize(app->m_Window, app->m_SavedWindowWidth, app->m_SavedWindowHeight);
        SDL_SetWindowPosition(app->m_Window, app->m_SavedWindowX, app->m_SavedWindowY);
    }
    SDL_ShowWindow(app->m_Window);
    if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))
        SDL_RestoreWindow(app->m_Window);
    if (app->m_InTrayUpdate)
        app->m_DestroyTrayAfterUpdate = true;
    else
        app->DestroyTrayIcon();
    Logger::Instance().Info("Window restored from tray, tray icon removed");
}

void VeskApp::OnTrayExit(void* userdata, SDL_TrayEntry* /*entry*/)
{
    auto* app = static_cast<VeskApp*>(userdata);
    if (!app)
        return;
    Logger::Instance().Info("Exit requested from tray menu");
    app->m_ShouldQuit = true;
}
